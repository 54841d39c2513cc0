/*
 * Checks the prompt, the workspace folder, the age texts and the status table without a terminal
 * or the real clock. confirm reads from a temporary file or a pipe and writes to a string stream,
 * and formatAge gets a fixed present. The colour switch is shared state outside the tests, so the
 * table test turns it off again when it has rendered both forms.
 */
#include "cmd/workspace_common.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <sstream>

#include "base/strings.h"
#include "base/unique_fd.h"
#include "cmd/work.h"
#include "testing/kit.h"
#include "term/style.h"

namespace nolk::cmd {
namespace {

TEST(Confirm, FirstWordDecides) {
  struct Case {
    std::string input;
    bool want;
  } cases[] = {
      {"y\n", true},      {"Y\n", true},        {"yes\n", true},  {"YES\n", true},
      {"  yes  \n", true}, {"yes please\n", true}, {"y", true},      {"\n", false},
      {"", false},        {"n\n", false},       {"yess\n", false}, {"no yes\n", false},
      {"\tyEs\n", true},
  };
  // Each case opens a new file, so reading starts at its first byte.
  for (const auto& c : cases) {
    nolk::testing::TempDir tmp;
    base::UniqueFd in(::open(tmp.Write("in", c.input).c_str(), O_RDONLY | O_CLOEXEC));
    std::ostringstream out;
    EXPECT_EQ(confirm("Push all?", in.get(), out), c.want) << "input " << c.input;
    // The prompt is the same whatever the answer, even at end of input.
    EXPECT_EQ(out.str(), "Push all? [y/N] ");
  }
}

TEST(Workspace, FolderOfTheRegistryFileOrTheScan) {
  EXPECT_EQ((Workspace{.registryPath = "/w/repos.yaml"}).folder(), "/w");
  // A bare file name has no folder part and gives the current folder.
  EXPECT_EQ((Workspace{.registryPath = "repos.yaml"}).folder(), ".");
  EXPECT_EQ((Workspace{.scannedDir = "/home/ann/src"}).folder(), "/home/ann/src");
}

TEST(Confirm, ReadsExactlyOneLine) {
  // A pipe shows over-reading: bytes taken from it can't be read again, so a buffering confirm
  // would swallow the second line.
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  base::UniqueFd r(fds[0]), w(fds[1]);
  std::string text = "yes\nfor the next program\n";
  ASSERT_EQ(::write(w.get(), text.data(), text.size()), static_cast<ssize_t>(text.size()));
  // With the write end closed, the last read returns zero instead of blocking if nothing is left.
  w.reset();
  std::ostringstream out;
  EXPECT_TRUE(confirm("Push all?", r.get(), out));
  char buf[64];
  ssize_t n = ::read(r.get(), buf, sizeof buf);
  EXPECT_EQ(std::string(buf, n > 0 ? static_cast<size_t>(n) : 0), "for the next program\n");
}

TEST(FormatAge, FarTimesSaturate) {
  using namespace std::chrono;
  const auto now = sys_days(year(2027) / 1 / 4) + hours(13);
  auto written = [](sys_days d) { return base::RFC3339Time{sys_seconds(d)}; };
  // A 64-bit count of nanoseconds ends after about 106751 days, which is 3558 months of 30 days,
  // or 153722867 minutes. The last case is 5.5 minutes ahead and gives -5, so the figure is cut
  // toward zero and not rounded down to -6.
  struct Case {
    const char* desc;
    std::string got, want;
  } cases[] = {
      {"missing (year 1)", formatAge(written(year(1) / 1 / 1), now), "3558mo ago"},
      {"1600-01-01", formatAge(written(year(1600) / 1 / 1), now), "3558mo ago"},
      {"9999-12-31", formatAge(written(year(9999) / 12 / 31), now), "-153722867m ago"},
      {"a year ago", formatAge(written(year(2026) / 1 / 4), now), "12mo ago"},
      {"five and a half minutes ahead",
       formatAge(base::RFC3339Time{floor<seconds>(now) + minutes(5), 500000000}, now),
       "-5m ago"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.desc;
}

TEST(PrintStatusTable, ColourKeepsTheColumns) {
  std::vector<git::RepoStatus> rows(3);
  rows[0].Name = "a";
  rows[0].Modified = 12;
  rows[1].Name = "eleven-char";
  rows[1].Ahead = 3;
  rows[1].Staged = 1;
  rows[2].Name = "broken";
  rows[2].Error = Errorf("exit status 128");

  term::SetColorEnabled(false);
  std::ostringstream plain;
  printStatusTable(rows, plain);
  term::SetColorEnabled(true);
  std::ostringstream coloured;
  printStatusTable(rows, coloured);
  term::SetColorEnabled(false);

  // Proves that colour was really on; otherwise the next check would compare two plain texts and
  // pass for nothing.
  EXPECT_NE(coloured.str(), plain.str());
  EXPECT_EQ(term::StripEscapes(coloured.str()), plain.str());
  EXPECT_EQ(plain.str(),
            "Repo         Modified  Untracked  Staged  Ahead\n"
            "─────────────────────────────────────────────────\n"
            " a                  12          0       0      0 \n"
            " eleven-char         0          0       1      3 \n"
            " broken        error: exit status 128\n");
}

}  // namespace
}  // namespace nolk::cmd
