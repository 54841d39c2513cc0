// Following growing files (service logs) in one loop: one call reads what
// every file gained and, when none gained anything, waits for the next
// append (inotify on Linux, a poll every 50 ms elsewhere).
//
//   base::Follower f;
//   if (auto st = f.Add(path); !st) return st.error();
//   std::vector<std::string> got;
//   for (;;) {
//     auto any = f.Next(&got, std::chrono::milliseconds(100));
//     if (!any) return any.error();
//     use(got[0]);  got[0].clear();
//   }
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "base/unique_fd.h"
#include "errors/error.h"

namespace nolk::base {

class Follower {
 public:
  Follower();
  ~Follower();
  Follower(const Follower&) = delete;
  Follower& operator=(const Follower&) = delete;

  enum class From { kStart, kEnd };
  // Follows the file from its beginning, or (kEnd) only what is written from
  // now on; its index is the number of files added before it. Fails with
  // "open PATH: <system text>".
  Status Add(const std::string& path, From from = From::kStart);
  size_t size() const { return files_.size(); }

  // Appends to (*out)[i] what file i gained since the last call (out grows
  // to size()). When nothing was there, waits up to limit for an append and
  // reads again. Returns whether anything was read. A file cut shorter (a
  // service restarted) is read again from its beginning.
  Result<bool> Next(std::vector<std::string>* out, std::chrono::milliseconds limit);

 private:
  struct File {
    std::string path;
    UniqueFd fd;
    off_t offset = 0;
  };
  Result<bool> readAll(std::vector<std::string>* out);
  void wait(std::chrono::milliseconds limit);

  std::vector<File> files_;
  UniqueFd watch_;  // inotify where the system has it
};

}  // namespace nolk::base
