// The image manager: installs the development image from the first
// available source and checks for a newer one.
//
//   auto m = devops::NewImageManager(cfg);
//   if (!m->IsInstalled()) st = m->Install({}, progress);
#pragma once

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "devops/config.h"
#include "devops/manifest.h"
#include "devops/sources/source.h"

namespace nolk::devops {

struct UpdateCheck {
  std::string Current;
  std::string Latest;
  bool Available = false;
};

class ImageManager {
 public:
  // Sources in the order they are tried; for tests.
  ImageManager(Config config, Manifest manifest,
               std::vector<std::unique_ptr<sources::ImageSource>> srcs);

  bool IsInstalled() const;
  // Downloads from the first available source and records it in the
  // manifest; "no image source available" when none is.
  // Its one line ("Downloading ...") goes to out.
  Status Install(std::stop_token stop, const sources::Progress& progress, std::ostream& out);
  // The recorded and the latest version. On failure after the manifest was
  // read, *current still holds the recorded version.
  Result<UpdateCheck> CheckUpdate(std::stop_token stop, std::string* current = nullptr);

  const Manifest& manifest() const { return manifest_; }
  const Config& config() const { return config_; }

 private:
  sources::ImageSource* firstAvailable();
  Config config_;
  Manifest manifest_;
  std::vector<std::unique_ptr<sources::ImageSource>> sources_;
};

// Creates the images folder (0755), loads its manifest and picks the
// sources by images.source.
Result<std::unique_ptr<ImageManager>> NewImageManager(const Config& config);

// The sources for a settings value: "cdn", "github", else github then cdn.
std::vector<std::unique_ptr<sources::ImageSource>> SourcesFor(const Config& config);

}  // namespace nolk::devops
