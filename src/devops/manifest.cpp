#include "devops/manifest.h"

#include <fmt/format.h>

#include <cstdio>
#include <ctime>
#include <nlohmann/json.hpp>

#include "base/files.h"

namespace nolk::devops {

using Clock = std::chrono::system_clock;

std::string FormatTime(Clock::time_point t) {
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
  time_t secs = static_cast<time_t>(ns / 1000000000);
  long frac = static_cast<long>(ns % 1000000000);
  if (frac < 0) {
    frac += 1000000000;
    secs -= 1;
  }
  struct tm tm {};
  localtime_r(&secs, &tm);
  char buf[64];
  strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
  std::string out = buf;
  if (frac != 0) {
    std::string f = fmt::format("{:09d}", frac);
    while (!f.empty() && f.back() == '0') f.pop_back();
    out += "." + f;
  }
  long off = tm.tm_gmtoff;
  if (off == 0) {
    out += "Z";
  } else {
    char sign = off < 0 ? '-' : '+';
    if (off < 0) off = -off;
    out += fmt::format("{}{:02d}:{:02d}", sign, off / 3600, (off % 3600) / 60);
  }
  return out;
}

Result<Clock::time_point> ParseTime(const std::string& s) {
  int Y, M, D, h, m, sec, n = 0;
  if (std::sscanf(s.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%n", &Y, &M, &D, &h, &m, &sec, &n) != 6 ||
      n != 19)
    return Errorf("parsing time {} as RFC 3339", Quote(s));
  size_t i = 19;
  long long frac = 0;
  int digits = 0;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) {
      if (digits < 9) {
        frac = frac * 10 + (s[i] - '0');
        ++digits;
      }
      ++i;
    }
    if (digits == 0) return Errorf("parsing time {} as RFC 3339", Quote(s));
    for (int d = digits; d < 9; ++d) frac *= 10;
  }
  long off = 0;
  if (i < s.size() && (s[i] == 'Z' || s[i] == 'z')) {
    ++i;
  } else if (i + 6 == s.size() && (s[i] == '+' || s[i] == '-') && s[i + 3] == ':') {
    int oh = std::atoi(s.substr(i + 1, 2).c_str()), om = std::atoi(s.substr(i + 4, 2).c_str());
    off = (oh * 3600L + om * 60L) * (s[i] == '-' ? -1 : 1);
    i += 6;
  } else {
    return Errorf("parsing time {} as RFC 3339", Quote(s));
  }
  if (i != s.size()) return Errorf("parsing time {} as RFC 3339", Quote(s));
  struct tm tm {};
  tm.tm_year = Y - 1900;
  tm.tm_mon = M - 1;
  tm.tm_mday = D;
  tm.tm_hour = h;
  tm.tm_min = m;
  tm.tm_sec = sec;
  time_t t = timegm(&tm) - off;
  return Clock::time_point(std::chrono::duration_cast<Clock::duration>(
      std::chrono::seconds(t) + std::chrono::nanoseconds(frac)));
}

std::string Manifest::Encode() const {
  nlohmann::ordered_json images = nlohmann::ordered_json::object();
  for (const auto& [name, info] : Images) {  // std::map: ascending keys
    nlohmann::ordered_json e;
    e["version"] = info.Version;
    if (!info.SHA256.empty()) e["sha256"] = info.SHA256;
    e["downloaded"] = FormatTime(info.Downloaded);
    e["source"] = info.Source;
    images[name] = std::move(e);
  }
  nlohmann::ordered_json doc;
  doc["images"] = std::move(images);
  return doc.dump(2);
}

Status Manifest::Save() const { return base::WriteFileAtomic(path, Encode(), 0644); }

Result<Manifest> loadManifest(const std::string& path) {
  Manifest m;
  m.path = path;
  auto text = base::ReadFile(path);
  if (!text) {
    if (text.error().kind() == ErrorKind::kNotFound) return m;
    return text.error();
  }
  auto doc = nlohmann::json::parse(*text, nullptr, false);
  if (doc.is_discarded()) return Errorf("failed to parse manifest {}: invalid JSON", path);
  if (!doc.is_object()) return Errorf("failed to parse manifest {}: not a JSON object", path);
  auto it = doc.find("images");
  if (it == doc.end() || it->is_null()) return m;
  if (!it->is_object()) return Errorf("failed to parse manifest {}: images is not an object", path);
  for (const auto& [name, e] : it->items()) {
    if (e.is_null()) continue;
    if (!e.is_object())
      return Errorf("failed to parse manifest {}: image {} is not an object", path, Quote(name));
    ImageInfo info;
    auto str = [&](const char* key, std::string* out) -> Status {
      auto f = e.find(key);
      if (f == e.end() || f->is_null()) return Ok();
      if (!f->is_string())
        return Errorf("failed to parse manifest {}: {} of {} is not a text", path, key,
                      Quote(name));
      *out = f->get<std::string>();
      return Ok();
    };
    std::string downloaded;
    for (auto [key, out] :
         {std::pair{"version", &info.Version}, std::pair{"sha256", &info.SHA256},
          std::pair{"downloaded", &downloaded}, std::pair{"source", &info.Source}}) {
      if (auto st = str(key, out); !st) return st.error();
    }
    if (!downloaded.empty()) {
      auto t = ParseTime(downloaded);
      if (!t) return Wrapf(t.error(), "failed to parse manifest {}", path);
      info.Downloaded = *t;
    }
    m.Images[name] = std::move(info);
  }
  return m;
}

}  // namespace nolk::devops
