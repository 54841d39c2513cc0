#include "cache/cache.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <limits>
#include <system_error>

#include "base/files.h"
#include "base/paths.h"

namespace nolk::cache {
namespace {

using std::chrono::nanoseconds;

// Days since 1970-01-01 of a civil date (Howard Hinnant's algorithm).
long long daysFromCivil(long long y, unsigned m, unsigned d) {
  y -= m <= 2;
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<long long>(doe) - 719468;
}

bool digits(std::string_view s, size_t pos, size_t n, int* out) {
  if (pos + n > s.size()) return false;
  int v = 0;
  for (size_t i = pos; i < pos + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
  }
  *out = v;
  return true;
}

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

std::string FormatTime(Clock::time_point t) {
  auto ns = std::chrono::duration_cast<nanoseconds>(t.time_since_epoch()).count();
  long long secs = ns / 1000000000;
  long long frac = ns % 1000000000;
  if (frac < 0) {
    frac += 1000000000;
    --secs;
  }
  std::time_t tt = static_cast<std::time_t>(secs);
  std::tm tm{};
  ::localtime_r(&tt, &tm);
  std::string out = fmt::format("{:04d}-{:02d}-{:02d}T{:02d}:{:02d}:{:02d}", tm.tm_year + 1900,
                                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  if (frac != 0) {
    std::string f = fmt::format("{:09d}", frac);
    while (!f.empty() && f.back() == '0') f.pop_back();
    out += "." + f;
  }
  long off = tm.tm_gmtoff;
  if (off == 0) return out + "Z";
  char sign = off < 0 ? '-' : '+';
  if (off < 0) off = -off;
  return out + fmt::format("{}{:02d}:{:02d}", sign, off / 3600, (off % 3600) / 60);
}

Result<Clock::time_point> ParseTime(std::string_view s) {
  auto bad = [&] { return Errorf("parsing time {} as RFC 3339", Quote(s)); };
  int y, mo, d, h, mi, se;
  if (!digits(s, 0, 4, &y) || s.size() < 19 || s[4] != '-' || !digits(s, 5, 2, &mo) ||
      s[7] != '-' || !digits(s, 8, 2, &d) || (s[10] != 'T' && s[10] != 't') ||
      !digits(s, 11, 2, &h) || s[13] != ':' || !digits(s, 14, 2, &mi) || s[16] != ':' ||
      !digits(s, 17, 2, &se)) {
    return bad();
  }
  if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || se > 59) return bad();
  size_t pos = 19;
  long long frac = 0;
  if (pos < s.size() && s[pos] == '.') {
    ++pos;
    size_t start = pos;
    int n = 0;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
      if (n < 9) {
        frac = frac * 10 + (s[pos] - '0');
        ++n;
      }
      ++pos;
    }
    if (pos == start) return bad();
    for (; n < 9; ++n) frac *= 10;
  }
  long long off = 0;
  if (pos < s.size() && (s[pos] == 'Z' || s[pos] == 'z')) {
    ++pos;
  } else if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) {
    int oh, om;
    if (!digits(s, pos + 1, 2, &oh) || pos + 3 >= s.size() || s[pos + 3] != ':' ||
        !digits(s, pos + 4, 2, &om) || oh > 23 || om > 59) {
      return bad();
    }
    off = (oh * 3600LL + om * 60LL) * (s[pos] == '-' ? -1 : 1);
    pos += 6;
  } else {
    return bad();
  }
  if (pos != s.size()) return bad();
  long long secs = daysFromCivil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d)) * 86400 +
                   h * 3600LL + mi * 60LL + se - off;
  // Times beyond what the clock holds (around the years 1678 and 2262)
  // saturate, so a far expiry stays far and an ancient one stays past.
  constexpr long long kMaxSecs = std::numeric_limits<long long>::max() / 1000000000LL - 1;
  if (secs > kMaxSecs) return Clock::time_point::max();
  if (secs < -kMaxSecs) return Clock::time_point::min();
  return Clock::time_point(
      std::chrono::duration_cast<Clock::duration>(nanoseconds(secs * 1000000000LL + frac)));
}

std::string GitHubReposKey(std::string_view org) {
  return "github/" + std::string(org) + "/repos";
}

Result<Cache> Cache::New(std::string baseDir, std::chrono::nanoseconds ttl) {
  if (baseDir.empty()) {
    std::string cwd = base::Cwd();
    if (cwd.empty()) return base::SysError("getwd", ".", errno);
    baseDir = base::Join({cwd, ".nolk", "cache"});
  }
  if (auto st = base::MkdirAll(baseDir, 0755); !st) return st.error();
  if (ttl == nanoseconds::zero()) ttl = kDefaultTTL;
  return Cache(std::move(baseDir), ttl);
}

std::string Cache::Path(const std::string& key) const { return base::Join({baseDir_, key + ".json"}); }

// The entry of the key. *undecodable is set when the file was read but holds
// no entry; the error is then empty of meaning.
Result<Entry> Cache::readEntry(const std::string& key, bool* undecodable) const {
  *undecodable = false;
  auto text = base::ReadFile(Path(key));
  if (!text) return text.error();
  auto doc = nlohmann::ordered_json::parse(*text, nullptr, false);
  Entry e;
  bool ok = !doc.is_discarded() && (doc.is_object() || doc.is_null());
  if (ok && doc.is_object()) {
    ok = readTime(doc, "cached_at", &e.CachedAt) && readTime(doc, "expires_at", &e.ExpiresAt);
    if (auto it = doc.find("data"); it != doc.end()) {
      e.Data = *it;
    } else {
      e.Data = nlohmann::ordered_json(nlohmann::ordered_json::value_t::discarded);
    }
  } else if (ok) {
    e.Data = nlohmann::ordered_json(nlohmann::ordered_json::value_t::discarded);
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
    if (undecodable || e.error().kind() == ErrorKind::kNotFound) return false;
    return e.error();
  }
  if (e->ExpiresAt < now()) return false;
  if (e->Data.is_discarded()) return Error("unexpected end of JSON input");
  *dest = std::move(e->Data);
  return true;
}

Status Cache::Set(const std::string& key, const nlohmann::ordered_json& value) const {
  std::string path = Path(key);
  if (auto st = base::MkdirAll(base::DirName(path), 0755); !st) return st;
  Clock::time_point at = now();
  nlohmann::ordered_json doc = nlohmann::ordered_json::object();
  doc["data"] = value;
  doc["cached_at"] = FormatTime(at);
  doc["expires_at"] = FormatTime(at + std::chrono::duration_cast<Clock::duration>(ttl_));
  std::string text;
  try {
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
  if (e->CachedAt == Clock::time_point::min()) return nanoseconds::max();
  return std::chrono::duration_cast<nanoseconds>(now() - e->CachedAt);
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
  if (ec) return base::SysError("readdir", baseDir_, ec.value());
  return Ok();
}

}  // namespace nolk::cache
