/*
 * Finds and reads the settings file and builds the paths of the images. LoadConfig goes through
 * ConfigPath and hands the text to ParseConfig, which starts from the defaults and overwrites only
 * what the text sets. ImagePath joins ImagesDir with a file name made from the platform constants
 * fixed at build time.
 */
#include "devops/config.h"

#include <fmt/format.h>

#include "base/files.h"
#include "base/paths.h"
#include "base/yaml.h"

namespace nolk::devops {
namespace {

Result<std::string> homeDir() {
  std::string home = base::HomeDir();
  if (home.empty()) return Error("$HOME is not defined");
  return home;
}

// Part of the image's file name, so a changed spelling makes the program look for another file.
// Platforms not listed count as linux, while an unlisted processor below becomes "unknown".
constexpr const char* kOS =
#if defined(__APPLE__)
    "darwin";
#elif defined(_WIN32)
    "windows";
#elif defined(__FreeBSD__)
    "freebsd";
#else
    "linux";
#endif

constexpr const char* kArch =
#if defined(__aarch64__) || defined(__arm64__)
    "arm64";
#elif defined(__x86_64__)
    "amd64";
#elif defined(__i386__)
    "386";
#elif defined(__arm__)
    "arm";
#else
        "unknown";
#endif

}  // namespace

Result<std::string> ConfigPath() {
  auto home = homeDir();
  if (!home) return home.error();
  return base::Join({*home, ".nolk", "config.yaml"});
}

Result<Config> ParseConfig(const std::string& text) {
  Config cfg;
  auto doc = base::ParseYaml(text);
  if (!doc) return doc.error();
  // An empty file is valid and means the defaults.
  if (!doc->IsDefined() || doc->IsNull()) return cfg;
  if (!doc->IsMap()) return Error("yaml: config.yaml must hold a mapping");
  // A section of another kind would otherwise read as the defaults.
  for (const char* section : {"images", "images.github", "images.registry", "images.cdn"}) {
    // Parents stand before their children in the list, so "images: cdn" is reported against images
    // and not against a key below it.
    YAML::Node n = base::Child(*doc, section);
    if (n.IsDefined() && !n.IsNull() && !n.IsMap()) return base::YamlTypeError(n, section, "a mapping");
  }
  for (const auto& [key, out] : std::initializer_list<std::pair<const char*, std::string*>>{
           {"images.source", &cfg.Images.Source},
           {"images.github.repo", &cfg.Images.GitHub.Repo},
           {"images.registry.image", &cfg.Images.Registry.Image},
           {"images.cdn.url", &cfg.Images.CDN.URL}}) {
    if (auto st = base::GetString(*doc, key, out); !st) return st.error();
  }
  if (auto st = base::GetInt(*doc, "version", &cfg.Version); !st) return st.error();
  return cfg;
}

Result<Config> LoadConfig() {
  auto path = ConfigPath();
  if (!path) return Config{};
  auto text = base::ReadFile(*path);
  if (!text) {
    // Only a missing file means defaults; a file that exists but can't be read is an error, so the
    // user's settings are not silently passed over.
    if (text.error().kind() == ErrorKind::kNotFound) return Config{};
    return text.error();
  }
  return ParseConfig(*text);
}

Result<std::string> ImagesDir() {
  // Looked at before the home folder, so with the variable set a missing HOME does no harm.
  std::string env = base::Getenv("NOLK_IMAGES_DIR");
  if (!env.empty()) return env;
  auto home = homeDir();
  if (!home) return home.error();
  return base::Join({*home, ".nolk", "images"});
}

std::string ImageNameFor(const std::string& os, const std::string& arch) {
  return fmt::format("nolk-devops-{}-{}.qcow2", os, arch);
}

std::string ImageName() { return ImageNameFor(kOS, kArch); }

// Only builds the path; whether an image is there is not checked.
Result<std::string> ImagePath() {
  auto dir = ImagesDir();
  if (!dir) return dir.error();
  return base::Join({*dir, ImageName()});
}

}  // namespace nolk::devops
