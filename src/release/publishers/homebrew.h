// The Homebrew publisher: renders a formula pointing at the release's
// macOS and Linux archives and commits it to the project's tap (cloned with
// gh), or writes it into the project for an official submission, or both.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/template.h"
#include "release/publisher.h"

namespace nolk::release::publishers {

struct HomebrewConfig {
  std::string Tap;      // owner/homebrew-tap, as `gh repo clone` takes it
  std::string Formula;  // formula name in place of the project name
  std::optional<OfficialConfig> Official;
};

// The settings from the entry's extended settings (`tap`, `formula`, `official`).
HomebrewConfig parseHomebrewConfig(const Loose& extended);

// The Homebrew class name: each "-"-separated part with its first character
// upper-cased, joined ("my-tool" -> "MyTool", "my_tool" -> "My_tool").
std::string toFormulaClass(std::string_view name);

class HomebrewPublisher : public Publisher {
 public:
  std::string Name() const override { return "homebrew"; }
  Status Publish(const Context& ctx, const Release& release, const PublisherConfig& pubCfg,
                 const ReleaseConfig* relCfg, bool dryRun) const override;
};

// The formula's template record: the common data and FormulaClass.
base::TemplateData homebrewTemplateData(const std::string& projectName, const std::string& repository,
                                        const Release& release, const HomebrewConfig& cfg);

}  // namespace nolk::release::publishers
