#include "base/unique_fd.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <utility>

namespace nolk::base {
namespace {

bool isOpen(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

int openNull() { return ::open("/dev/null", O_RDONLY | O_CLOEXEC); }

TEST(UniqueFd, ClosesOnceWhereverOwnershipEnds) {
  int a = openNull();
  int b = openNull();
  {
    UniqueFd first(a);
    UniqueFd second(std::move(first));
    EXPECT_FALSE(first.valid());
    EXPECT_EQ(second.get(), a);
    UniqueFd third(b);
    third = std::move(second);  // b closes here, a moves on
    EXPECT_FALSE(isOpen(b));
    EXPECT_TRUE(isOpen(a));
    third = std::move(third);
    EXPECT_TRUE(isOpen(a));
  }
  EXPECT_FALSE(isOpen(a));
}

TEST(UniqueFd, ResetReleaseAndClose) {
  int a = openNull();
  UniqueFd fd(a);
  fd.reset(a);  // taking the same descriptor again must not close it
  EXPECT_TRUE(isOpen(a));
  int b = openNull();
  fd.reset(b);
  EXPECT_FALSE(isOpen(a));
  EXPECT_EQ(fd.release(), b);
  EXPECT_FALSE(fd);
  EXPECT_TRUE(isOpen(b));
  fd.reset(b);
  EXPECT_EQ(fd.Close(), 0);
  EXPECT_FALSE(isOpen(b));
  EXPECT_EQ(fd.Close(), 0);  // nothing held any more
  UniqueFd stale(b);         // already closed: Close reports it
  EXPECT_EQ(stale.Close(), -1);
  EXPECT_EQ(errno, EBADF);
}

}  // namespace
}  // namespace nolk::base
