/*
 * Stores each JSON value in its own file together with the times it was cached and expires. Set
 * stamps both times from a single clock reading and writes the file atomically; Get and Age both
 * read it back through readEntry, which tells a file that cannot be read from one whose content is
 * no entry. Get treats the second kind as a miss, so a damaged file acts like an absent one until
 * Set replaces it. Nothing is held in memory between calls, so instances on the same folder see
 * each other's entries.
 */
#include "cache/cache.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <limits>
#include <system_error>

#include "base/age.h"
#include "base/files.h"
#include "base/json.h"
#include "base/paths.h"
#include "base/rfc3339.h"

namespace nolk::cache {
namespace {

using std::chrono::nanoseconds;

// Reads one of the entry's time fields: absent and null leave the zero
// time; anything but an RFC 3339 text makes the entry undecodable.
bool readTime(const nlohmann::ordered_json& obj, const char* key, Clock::time_point* out) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return true;
  if (!it->is_string()) return false;
  auto t = ParseTime(it->get_ref<const std::string&>());
  if (!t) return false;
  *out = *t;
  return true;
}

}  // namespace

std::string FormatTime(Clock::time_point t) { return base::FormatRFC3339(t); }

Result<Clock::time_point> ParseTime(std::string_view s) { return base::ParseRFC3339(s); }

std::string GitHubReposKey(std::string_view org) { return "github/" + std::string(org) + "/repos"; }

Result<Cache> Cache::New(std::string baseDir, std::chrono::nanoseconds ttl) {
  if (baseDir.empty()) {
    // The working folder is looked up once, here, so a later change of directory does not move the
    // cache.
    auto cwd = base::Getwd();
    if (!cwd) return cwd.error();
    baseDir = base::Join({*cwd, ".nolk", "cache"});
  }
  if (auto st = base::MkdirAll(baseDir, 0755); !st) return st.error();
  // Only exactly zero selects the default. A negative ttl is kept and makes entries that are
  // already expired when written.
  if (ttl == nanoseconds::zero()) ttl = kDefaultTTL;
  return Cache(std::move(baseDir), ttl);
}

std::string Cache::Path(const std::string& key) const {
  return base::Join({baseDir_, key + ".json"});
}

// The entry of the key. *undecodable is set when the file was read but holds
// no entry; the error is then empty of meaning.
Result<Entry> Cache::readEntry(const std::string& key, bool* undecodable) const {
  *undecodable = false;
  auto text = base::ReadFile(Path(key));
  if (!text) return text.error();
  auto doc = base::ParseOrderedJson(*text);
  Entry e;
  // An entry without data (a JSON null among them) holds the discarded value.
  e.Data = nlohmann::ordered_json(nlohmann::ordered_json::value_t::discarded);
  // A file holding just null passes as an entry with no fields. Its expiry stays at the clock's
  // epoch, 1970, so Get reports it as expired.
  bool ok = doc && (doc->is_null() || doc->is_object());
  if (ok && doc->is_object()) {
    // An absent expires_at likewise stays at 1970 and reads as expired, while an absent cached_at
    // does not stop Get from returning the value.
    ok = readTime(*doc, "cached_at", &e.CachedAt) && readTime(*doc, "expires_at", &e.ExpiresAt);
    if (auto it = doc->find("data"); it != doc->end()) e.Data = std::move(*it);
  }
  if (!ok) {
    *undecodable = true;
    return Error("not a cache entry");
  }
  return e;
}

Result<bool> Cache::Get(const std::string& key, nlohmann::ordered_json* dest) const {
  bool undecodable = false;
  auto e = readEntry(key, &undecodable);
  if (!e) {
    // Other read failures, such as a folder in the file's place, are passed on instead of being
    // hidden as a miss.
    if (undecodable || e.error().kind() == ErrorKind::kNotFound) return false;
    return e.error();
  }
  // The comparison is strict, so an entry is still valid at the very instant it expires. It also
  // comes before the data check: an expired entry without data is a miss, not an error.
  if (e->ExpiresAt < now()) return false;
  if (e->Data.is_discarded()) return Error("unexpected end of JSON input");
  *dest = std::move(e->Data);
  return true;
}

Status Cache::Set(const std::string& key, const nlohmann::ordered_json& value) const {
  std::string path = Path(key);
  // A key such as "github/x/repos" needs its sub-folders, and Clear may have removed them since
  // the last Set.
  if (auto st = base::MkdirAll(base::DirName(path), 0755); !st) return st;
  Clock::time_point at = now();
  nlohmann::ordered_json doc = nlohmann::ordered_json::object();
  doc["data"] = value;
  doc["cached_at"] = FormatTime(at);
  auto life = std::chrono::duration_cast<Clock::duration>(ttl_);
  // Comparing with the time left until the clock's end avoids computing at + life when that sum
  // would overflow; a ttl of nanoseconds::max() therefore expires at time_point::max().
  Clock::time_point expires =
      life > Clock::time_point::max() - at ? Clock::time_point::max() : at + life;
  doc["expires_at"] = FormatTime(expires);
  std::string text;
  try {
    // With the replace handler, invalid UTF-8 in a string is written as the replacement character
    // instead of throwing.
    text = doc.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  } catch (const std::exception& ex) {
    return Errorf("json: {}", ex.what());
  }
  return base::WriteFileAtomic(path, text, 0644);
}

std::chrono::nanoseconds Cache::Age(const std::string& key) const {
  bool undecodable = false;
  auto e = readEntry(key, &undecodable);
  if (!e) return nanoseconds(-1);
  // The clock's earliest time counts as infinitely old, without a subtraction.
  if (e->CachedAt == Clock::time_point::min()) return nanoseconds::max();
  return base::Since(e->CachedAt, now());
}

Status Cache::Delete(const std::string& key) const {
  std::string path = Path(key);
  if (::remove(path.c_str()) != 0 && errno != ENOENT) return base::SysError("remove", path, errno);
  return Ok();
}

Status Cache::Clear() const {
  std::error_code ec;
  std::filesystem::directory_iterator it(baseDir_, ec);
  if (ec) {
    if (ec == std::errc::no_such_file_or_directory) return Ok();
    return base::SysError("open", baseDir_, ec.value());
  }
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (ec) return base::SysError("readdir", baseDir_, ec.value());
    std::string path = it->path().string();
    std::filesystem::remove_all(it->path(), ec);
    if (ec) return base::SysError("remove", path, ec.value());
  }
  // A failed increment(ec) turns the iterator into the end iterator, which ends the loop, so its
  // error has to be picked up here.
  if (ec) return base::SysError("readdir", baseDir_, ec.value());
  return Ok();
}

}  // namespace nolk::cache
