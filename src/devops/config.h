// The development environment's settings (~/.nolk/config.yaml), the images
// folder and the image's file name.
//
//   auto cfg = devops::LoadConfig();          // defaults when the file is absent
//   auto path = devops::ImagePath();          // <images folder>/nolk-devops-<os>-<arch>.qcow2
#pragma once

#include <string>

#include "errors/error.h"

namespace nolk::devops {

struct GitHubConfig {
  std::string Repo = "brennik/nolk-images";
};
struct RegistryConfig {
  std::string Image = "ghcr.io/brennik/nolk-devops";
};
struct CDNConfig {
  std::string URL;  // empty: no download server
};
struct ImagesConfig {
  std::string Source = "auto";  // "cdn", "github", anything else both
  GitHubConfig GitHub;
  RegistryConfig Registry;
  CDNConfig CDN;
};
struct Config {
  int Version = 1;
  ImagesConfig Images;
};

// <home>/.nolk/config.yaml; fails when there is no home folder.
Result<std::string> ConfigPath();
// The defaults overlaid with the file's keys; no home folder or no file
// gives the defaults. Read and decoding errors are returned.
Result<Config> LoadConfig();
// Decodes settings text over the defaults.
Result<Config> ParseConfig(const std::string& text);

// NOLK_IMAGES_DIR when set and not empty, else <home>/.nolk/images.
Result<std::string> ImagesDir();
// "nolk-devops-<os>-<arch>.qcow2" for the platform this program was built for.
std::string ImageName();
std::string ImageNameFor(const std::string& os, const std::string& arch);
Result<std::string> ImagePath();

}  // namespace nolk::devops
