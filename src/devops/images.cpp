/*
 * Finds, downloads and keeps track of the VM image. SourcesFor() turns the settings into an
 * ordered list of sources, and Install() and CheckUpdate() both use the first one that is
 * available. The image file shows whether an image is installed, while the manifest beside it
 * remembers the version that CheckUpdate() compares.
 */
#include "devops/images.h"

#include <ostream>

#include "base/files.h"
#include "base/paths.h"

namespace nolk::devops {

ImageManager::ImageManager(Config config, Manifest manifest,
                           std::vector<std::unique_ptr<sources::ImageSource>> srcs)
    : config_(std::move(config)), manifest_(std::move(manifest)), sources_(std::move(srcs)) {}

std::vector<std::unique_ptr<sources::ImageSource>> SourcesFor(const Config& config) {
  sources::SourceConfig sc{.GitHubRepo = config.Images.GitHub.Repo,
                           .RegistryImage = config.Images.Registry.Image,
                           .CDNURL = config.Images.CDN.URL,
                           .ImageName = ImageName()};
  std::vector<std::unique_ptr<sources::ImageSource>> out;
  const std::string& which = config.Images.Source;
  if (which == "cdn") {
    out.push_back(sources::NewCDNSource(sc));
  } else if (which == "github") {
    out.push_back(sources::NewGitHubSource(sc));
  } else {
    // Any other value, the empty one included, selects both. Order is preference: the CDN is used
    // only when GitHub is not available.
    out.push_back(sources::NewGitHubSource(sc));
    out.push_back(sources::NewCDNSource(sc));
  }
  return out;
}

Result<std::unique_ptr<ImageManager>> NewImageManager(const Config& config) {
  auto dir = ImagesDir();
  if (!dir) return dir.error();
  if (auto st = base::MkdirAll(*dir, 0755); !st) return st.error();
  auto m = loadManifest(base::Join({*dir, "manifest.json"}));
  if (!m) return m.error();
  return std::make_unique<ImageManager>(config, std::move(*m), SourcesFor(config));
}

// Goes by the file alone and not by the manifest; a folder that can't be determined counts as not
// installed.
bool ImageManager::IsInstalled() const {
  auto p = ImagePath();
  return p && base::Exists(*p);
}

// The pointer stays owned by sources_; null means that no source is available.
sources::ImageSource* ImageManager::firstAvailable() {
  for (auto& s : sources_) {
    if (s->Available()) return s.get();
  }
  return nullptr;
}

Status ImageManager::Install(std::stop_token stop, const sources::Progress& progress,
                             std::ostream& out) {
  auto dir = ImagesDir();
  if (!dir) return dir.error();
  auto* src = firstAvailable();
  if (src == nullptr) return Error("no image source available");
  auto version = src->LatestVersion(stop);
  if (!version) return Wrap(version.error(), "failed to get latest version");
  std::string name = ImageName();
  out << "Downloading " << name << " from " << src->Name() << "...\n" << std::flush;
  if (auto st = src->Download(stop, *dir, progress); !st) return st.error();
  // Recorded only after the download succeeded, so a failed one leaves the earlier entry as it
  // was.
  manifest_.Images[name] = ImageInfo{.Version = *version,
                                     .SHA256 = "",
                                     .Downloaded = std::chrono::system_clock::now(),
                                     .Source = src->Name()};
  return manifest_.Save();
}

Result<UpdateCheck> ImageManager::CheckUpdate(std::stop_token stop, std::string* current) {
  auto it = manifest_.Images.find(ImageName());
  if (it == manifest_.Images.end()) return Error("image not installed");
  UpdateCheck r{.Current = it->second.Version};
  // Set before the source is asked, so the caller has the installed version even if the lookup
  // then fails.
  if (current != nullptr) *current = r.Current;
  auto* src = firstAvailable();
  if (src == nullptr) return Error("no image source available");
  auto latest = src->LatestVersion(stop);
  if (!latest) return latest.error();
  r.Latest = *latest;
  // Versions are compared for equality, not order.
  r.Available = r.Current != r.Latest;
  return r;
}

}  // namespace nolk::devops
