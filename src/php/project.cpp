/*
 * Probes a PHP project folder with stat and reads composer.json and .env to tell its framework,
 * services, package manager and application settings. The framework checks go through
 * readComposer, which gives both requirement maps or nothing, so a malformed composer.json counts
 * as a plain "no". DetectServices joins those checks with the config and .env probes. No result is
 * kept between calls, so one answer may read the same file twice.
 */
#include "php/project.h"

#include <sys/stat.h>

#include <cerrno>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>

#include "base/json.h"
#include "base/files.h"
#include "base/paths.h"
#include "base/strings.h"

namespace nolk::php {
namespace {

bool statOK(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// True only when the system says the path is absent. A stat that fails for another reason, such as
// a denied permission, gives false here and in statOK alike, so the two are not opposites.
bool statNotExist(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) != 0 && errno == ENOENT;
}

// The two maps stay apart because IsFrankenPHPProject accepts a package from require alone, while
// IsLaravelProject looks in both.
struct ComposerRequires {
  std::map<std::string, std::string> require, requireDev;
};

// Reads a member that must be an object of texts; null or absent is empty.
bool readRequires(const nlohmann::json& doc, const char* key,
                  std::map<std::string, std::string>* out) {
  auto it = doc.find(key);
  if (it == doc.end() || it->is_null()) return true;
  if (!it->is_object()) return false;
  for (auto& [name, version] : it->items()) {
    // One version that is not text rejects the whole member. Entries copied before it stay in out,
    // so a caller must drop the map on false, as readComposer does.
    if (!version.is_string()) return false;
    (*out)[name] = version.get<std::string>();
  }
  return true;
}

std::optional<ComposerRequires> readComposer(const std::string& dir) {
  auto text = base::ReadFile(base::Join({dir, "composer.json"}));
  if (!text) return std::nullopt;
  auto doc = base::ParseJson(*text);
  if (!doc || !doc->is_object()) return std::nullopt;
  ComposerRequires r;
  if (!readRequires(*doc, "require", &r.require)) return std::nullopt;
  if (!readRequires(*doc, "require-dev", &r.requireDev)) return std::nullopt;
  return r;
}

bool hasVite(const std::string& dir) {
  for (const char* name :
       {"vite.config.js", "vite.config.ts", "vite.config.mjs", "vite.config.mts"})
    if (statOK(base::Join({dir, name}))) return true;
  return false;
}

bool hasHorizon(const std::string& dir) {
  return statOK(base::Join({dir, "config", "horizon.php"}));
}

bool hasReverb(const std::string& dir) { return statOK(base::Join({dir, "config", "reverb.php"})); }

// Scans line by line and stops at the first sign of Redis; a missing .env means no.
bool needsRedis(const std::string& dir) {
  std::ifstream in(base::Join({dir, ".env"}));
  if (!in) return false;
  std::string raw;
  while (std::getline(in, raw)) {
    std::string line = base::TrimSpace(raw);
    if (line.starts_with("#")) continue;
    if (line.starts_with("REDIS_HOST=")) {
      if (line.find("127.0.0.1") != std::string::npos ||
          line.find("localhost") != std::string::npos)
        return true;
      continue;
    }
    for (const char* indicator : {"CACHE_DRIVER=redis", "QUEUE_CONNECTION=redis",
                                  "SESSION_DRIVER=redis", "BROADCAST_DRIVER=redis"})
      if (line.starts_with(indicator)) return true;
  }
  return false;
}

// The first matching line wins, even when its value is empty. The prefix must include the equals
// sign, since the value starts right after it: APP_NAME="My Shop" with prefix APP_NAME= gives My
// Shop.
std::string envValue(const std::string& dir, std::string_view prefix) {
  std::ifstream in(base::Join({dir, ".env"}));
  if (!in) return "";
  std::string raw;
  while (std::getline(in, raw)) {
    std::string line = base::TrimSpace(raw);
    if (line.starts_with(prefix)) {
      std::string value = line.substr(prefix.size());
      return base::TrimRight(base::TrimLeft(value, "\"'"), "\"'");
    }
  }
  return "";
}

}  // namespace

bool IsPHPProject(const std::string& dir) { return statOK(base::Join({dir, "composer.json"})); }

bool IsLaravelProject(const std::string& dir) {
  // Only a certain absence ends the check here; if artisan cannot be examined for another reason,
  // composer.json decides.
  if (statNotExist(base::Join({dir, "artisan"}))) return false;
  auto composer = readComposer(dir);
  if (!composer) return false;
  return composer->require.count("laravel/framework") > 0 ||
         composer->requireDev.count("laravel/framework") > 0;
}

bool IsFrankenPHPProject(const std::string& dir) {
  auto composer = readComposer(dir);
  if (!composer || composer->require.count("laravel/octane") == 0) return false;
  std::string octane = base::Join({dir, "config", "octane.php"});
  // With laravel/octane required, a config that is absent or unreadable counts as FrankenPHP; only
  // a readable one that lacks the word turns the answer to false.
  if (statNotExist(octane)) return true;
  auto text = base::ReadFile(octane);
  if (!text) return true;
  return text->find("frankenphp") != std::string::npos;
}

std::vector<DetectedService> DetectServices(const std::string& dir) {
  std::vector<DetectedService> out;
  // A Laravel project without Octane gets this service too. The names are string_view constants,
  // which emplace_back can turn into strings and push_back would not.
  if (IsFrankenPHPProject(dir) || IsLaravelProject(dir)) out.emplace_back(kServiceFrankenPHP);
  if (hasVite(dir)) out.emplace_back(kServiceVite);
  if (hasHorizon(dir)) out.emplace_back(kServiceHorizon);
  if (hasReverb(dir)) out.emplace_back(kServiceReverb);
  if (needsRedis(dir)) out.emplace_back(kServiceRedis);
  return out;
}

std::string DetectPackageManager(const std::string& dir) {
  static constexpr std::pair<const char*, const char*> kLocks[] = {{"bun.lockb", "bun"},
                                                                   {"pnpm-lock.yaml", "pnpm"},
                                                                   {"yarn.lock", "yarn"},
                                                                   {"package-lock.json", "npm"}};
  // Table order is the priority: a folder with both yarn.lock and package-lock.json gives yarn.
  for (auto& [file, manager] : kLocks)
    if (statOK(base::Join({dir, file}))) return manager;
  return "npm";
}

std::string GetLaravelAppName(const std::string& dir) { return envValue(dir, "APP_NAME="); }

std::string GetLaravelAppURL(const std::string& dir) { return envValue(dir, "APP_URL="); }

std::string ExtractDomainFromURL(std::string_view url) {
  std::string_view s = url;
  if (s.starts_with("https://")) s.remove_prefix(8);
  if (s.starts_with("http://")) s.remove_prefix(7);
  if (auto i = s.find(':'); i != std::string_view::npos) s = s.substr(0, i);
  if (auto i = s.find('/'); i != std::string_view::npos) s = s.substr(0, i);
  return std::string(s);
}

}  // namespace nolk::php
