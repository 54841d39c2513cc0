// The publisher table. Each publisher file defines its New...Publisher
// factory (declared in table.h); add its line here with the file.
#include "release/publishers/table.h"

namespace nolk::release::publishers {

namespace {

struct Entry {
  std::string_view type;
  std::unique_ptr<Publisher> (*make)();
};

constexpr Entry kPublishers[] = {
    {"github", &NewGitHubPublisher},
    {"linuxkit", &NewLinuxKitPublisher},
    {"docker", &NewDockerPublisher},
    {"npm", &NewNpmPublisher},
    {"homebrew", &NewHomebrewPublisher},
    {"scoop", &NewScoopPublisher},
    {"aur", &NewAURPublisher},
    {"chocolatey", &NewChocolateyPublisher},
};

}  // namespace

std::unique_ptr<Publisher> NewPublisher(std::string_view type) {
  for (const auto& e : kPublishers)
    if (e.type == type) return e.make();
  return nullptr;
}

}  // namespace nolk::release::publishers
