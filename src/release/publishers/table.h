// The eight publishers by type name, for the release run's getPublisher.
//
//   auto pub = nolk::release::publishers::NewPublisher("github");
//   if (!pub) return Errorf("unsupported publisher type: {}", type);
//
// Each publisher file defines its factory below; table.cpp lists them.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "base/embed.h"
#include "release/publisher.h"

namespace nolk::release::publishers {

// A fresh publisher for the exact, case-sensitive type name, or nullptr.
std::unique_ptr<Publisher> NewPublisher(std::string_view type);

// The package templates carried inside the program: every file below this
// folder's templates/, by its path ("templates/homebrew/formula.rb.tmpl").
const base::EmbeddedFS& Templates();

// Factories, one per publisher file.
std::unique_ptr<Publisher> NewGitHubPublisher();
std::unique_ptr<Publisher> NewHomebrewPublisher();
std::unique_ptr<Publisher> NewScoopPublisher();
std::unique_ptr<Publisher> NewAURPublisher();
std::unique_ptr<Publisher> NewChocolateyPublisher();
std::unique_ptr<Publisher> NewNpmPublisher();
std::unique_ptr<Publisher> NewDockerPublisher();
std::unique_ptr<Publisher> NewLinuxKitPublisher();

}  // namespace nolk::release::publishers
