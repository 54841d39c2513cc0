// A small file cache of JSON values: one file per key under a folder, each
// holding the value with its time of caching and of expiry. A key may hold
// "/" and then names sub-folders. Expired or unreadable entries count as
// missing; they stay on disk until the next Set replaces them.
//
//   auto c = cache::Cache::New(base::Join({root, ".nolk", "cache"}), {});
//   nlohmann::ordered_json repos;
//   if (c && c->Get(cache::GitHubReposKey("brennik"), &repos).value_or(false)) use(repos);
//   else if (c) (void)c->Set(cache::GitHubReposKey("brennik"), fetched);
#pragma once

#include <chrono>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "errors/error.h"

namespace nolk::cache {

using Clock = std::chrono::system_clock;

// The content of one cache file, written with its keys in this order:
// "data", "cached_at", "expires_at".
struct Entry {
  nlohmann::ordered_json Data;
  Clock::time_point CachedAt;
  Clock::time_point ExpiresAt;
};

inline constexpr std::chrono::nanoseconds kDefaultTTL = std::chrono::hours(1);

class Cache {
 public:
  // The folder is created with its parents (0755). An empty baseDir means
  // ".nolk/cache" in the working folder; a ttl of 0 means one hour, any other
  // value is used as given. Fails when the folder cannot be made.
  static Result<Cache> New(std::string baseDir, std::chrono::nanoseconds ttl);

  // Reads the key's value into *dest. A missing file, content that is no
  // entry, and an entry that expired before now give false without error;
  // another read failure, or "data" that does not decode, gives the error.
  Result<bool> Get(const std::string& key, nlohmann::ordered_json* dest) const;

  // Stores the value for ttl from now, replacing the key's file atomically.
  Status Set(const std::string& key, const nlohmann::ordered_json& value) const;

  // Now minus the entry's time of caching, expired or not; -1ns when the
  // file cannot be read or is no entry.
  std::chrono::nanoseconds Age(const std::string& key) const;

  // The key's file: the cache folder joined with key + ".json".
  std::string Path(const std::string& key) const;

  // Removes the key's file (a missing one is no error).
  Status Delete(const std::string& key) const;
  // Removes every file and folder under the cache folder, keeping the folder.
  Status Clear() const;

  const std::string& baseDir() const { return baseDir_; }
  std::chrono::nanoseconds ttl() const { return ttl_; }

  // Replaces the clock (for tests of expiry).
  void SetClock(std::function<Clock::time_point()> now) { now_ = std::move(now); }

 private:
  Cache(std::string baseDir, std::chrono::nanoseconds ttl)
      : baseDir_(std::move(baseDir)), ttl_(ttl) {}
  Clock::time_point now() const { return now_ ? now_() : Clock::now(); }
  Result<Entry> readEntry(const std::string& key, bool* undecodable) const;

  std::string baseDir_;
  std::chrono::nanoseconds ttl_;
  std::function<Clock::time_point()> now_;
};

// "github/<org>/repos": the key of an organisation's repository list.
std::string GitHubReposKey(std::string_view org);

// RFC 3339 in local time with up to nine fraction digits, trailing zeros
// dropped, and the zone offset ("Z" for UTC).
std::string FormatTime(Clock::time_point t);
// Parses an RFC 3339 time (fraction optional, "Z" or "+hh:mm").
Result<Clock::time_point> ParseTime(std::string_view s);

}  // namespace nolk::cache
