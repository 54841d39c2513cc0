/*
 * Turns the manifest into JSON text and back. Save encodes the whole map and replaces the file in
 * one step, while loadManifest reads it field by field and checks each type. The loader accepts
 * missing or null values but rejects the whole file on a value of the wrong type, so a caller gets
 * a full manifest or an error, not a partial one.
 */
#include "devops/manifest.h"

#include <fmt/format.h>

#include <cstdio>
#include <ctime>
#include <nlohmann/json.hpp>

#include "base/json.h"
#include "base/files.h"
#include "base/rfc3339.h"

namespace nolk::devops {

using Clock = std::chrono::system_clock;

std::string FormatTime(Clock::time_point t) { return base::FormatRFC3339(t); }

Result<Clock::time_point> ParseTime(const std::string& s) { return base::ParseRFC3339(s); }

std::string Manifest::Encode() const {
  // The ordered kind keeps insertion order, so the order of the assignments below is the order in
  // the file.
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
    // A first run has no file yet; the empty manifest still carries its path, so Save works on it.
    if (text.error().kind() == ErrorKind::kNotFound) return m;
    return text.error();
  }
  auto parsed = base::ParseJson(*text);
  if (!parsed) return Errorf("failed to parse manifest {}: invalid JSON", path);
  const nlohmann::json& doc = *parsed;
  if (!doc.is_object()) return Errorf("failed to parse manifest {}: not a JSON object", path);
  auto it = doc.find("images");
  if (it == doc.end() || it->is_null()) return m;
  if (!it->is_object()) return Errorf("failed to parse manifest {}: images is not an object", path);
  for (const auto& item : it->items()) {
    // Named references, not a structured binding: the lambda below captures them.
    const std::string& name = item.key();
    const nlohmann::json& e = item.value();
    // A null entry is dropped, so the next Save no longer writes it.
    if (e.is_null()) continue;
    if (!e.is_object())
      return Errorf("failed to parse manifest {}: image {} is not an object", path, Quote(name));
    ImageInfo info;
    // Leaves *out untouched when the key is absent or null, so the field stays empty.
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
    // Without a time the field keeps the clock's epoch, and a later Save writes that as the date.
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
