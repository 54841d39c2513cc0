// Image sources of the development environment: where the VM image comes
// from. Each source puts the image file, under its own name, into a folder.
//
//   auto src = sources::NewCDNSource({.CDNURL = "https://img.example", .ImageName = name});
//   if (src->Available()) st = src->Download({}, imagesDir, progress);
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>

#include "errors/error.h"

namespace nolk::devops::sources {

// Called with (bytes so far, total bytes); total is -1 when unknown.
using Progress = std::function<void(int64_t, int64_t)>;

struct SourceConfig {
  std::string GitHubRepo;
  std::string RegistryImage;  // handed over; no source reads it
  std::string CDNURL;
  std::string ImageName;
};

class ImageSource {
 public:
  virtual ~ImageSource() = default;
  virtual bool Available() = 0;
  // Writes <folder>/<image name>; progress may be empty.
  virtual Status Download(std::stop_token stop, const std::string& folder,
                          const Progress& progress) = 0;
  virtual Result<std::string> LatestVersion(std::stop_token stop) = 0;
  virtual std::string Name() const = 0;
};

// The download server: GET <CDNURL>/<image name>; available when the
// address is set; its version is always "latest".
std::unique_ptr<ImageSource> NewCDNSource(SourceConfig cfg);

// The releases of a repository, through gh: available when gh is installed
// and logged in.
std::unique_ptr<ImageSource> NewGitHubSource(SourceConfig cfg);

}  // namespace nolk::devops::sources
