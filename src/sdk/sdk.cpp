/*
 * Locates a project's OpenAPI description and runs one generator per language on it, writing each
 * client into its own folder. Generating for all languages is a loop over the single-language
 * call, which repeats the search and sets up its own generators each time, so no state passes from
 * one language to the next. Failures come back as error values.
 */
#include "sdk/sdk.h"

#include <memory>
#include <ostream>

#include "base/files.h"
#include "base/paths.h"
#include "sdk/generators/generators.h"

namespace nolk::sdk {

// Order decides when several exist: api/openapi.json wins over openapi.yaml.
const char* const commonSpecPaths[8] = {
    "api/openapi.yaml", "api/openapi.json", "openapi.yaml", "openapi.json",
    "docs/api.yaml",    "docs/api.json",    "swagger.yaml", "swagger.json",
};

Config DefaultConfig() {
  Config c;
  c.Languages = {"typescript", "python", "go", "php"};
  c.Output = "sdk";
  c.Diff.Enabled = true;
  return c;
}

SDK::SDK(std::string projectDir, std::optional<Config> config, std::string version)
    : config_(std::move(config)),
      projectDir_(std::move(projectDir)),
      version_(std::move(version)) {}

SDK New(std::string projectDir, std::optional<Config> config) {
  if (!config) config = DefaultConfig();
  return SDK(std::move(projectDir), std::move(config));
}

// Generators take their version from the settings, so the copy there is the one that reaches them.
// Without settings only version() shows the new value.
void SDK::SetVersion(std::string version) {
  version_ = std::move(version);
  if (config_) config_->Package.Version = version_;
}

bool containsScramble(const std::string& data) {
  // A plain text search, not a JSON parse. The quotes in the second pattern keep longer words such
  // as "scrambled" from matching.
  return data.find("dedoc/scramble") != std::string::npos ||
         data.find("\"scramble\"") != std::string::npos;
}

Result<std::string> SDK::detectScramble() const {
  std::string path = base::Join({projectDir_, "composer.json"});
  if (!base::Exists(path)) return Errorf("no composer.json");
  auto data = base::ReadFile(path);
  if (!data) return data.error();
  if (containsScramble(*data)) return Errorf("scramble export not implemented");
  return Errorf("scramble not found in composer.json");
}

Result<std::string> SDK::DetectSpec() const {
  if (config_ && !config_->Spec.empty()) {
    // Below the project folder even when the name begins with "/".
    std::string path = base::Join({projectDir_, config_->Spec});
    if (base::Exists(path)) return path;
    // A configured name that is missing ends the search, so a typing error does not lead to a
    // client made from some other description.
    return Errorf("sdk.DetectSpec: configured spec not found: {}", config_->Spec);
  }
  for (const char* rel : commonSpecPaths) {
    std::string path = base::Join({projectDir_, rel});
    if (base::Exists(path)) return path;
  }
  (void)detectScramble();  // it can only fail; its reason is not shown
  return Errorf("sdk.DetectSpec: no OpenAPI spec found (checked config, common paths, Scramble)");
}

Status SDK::Generate(std::stop_token ctx, std::ostream& out) const {
  // Without settings there are no languages, so this succeeds and writes nothing.
  if (!config_) return Ok();
  for (const auto& lang : config_->Languages)
    if (auto st = GenerateLanguage(ctx, lang, out); !st) return st;
  return Ok();
}

Status SDK::GenerateLanguage(std::stop_token ctx, const std::string& lang,
                             std::ostream& out) const {
  // Comes before the language check, so with no description an unknown language is reported as a
  // missing description.
  auto spec = DetectSpec();
  if (!spec) return spec.error();

  auto reg = generators::NewRegistry();
  reg.Register(std::make_unique<generators::TypeScriptGenerator>());
  reg.Register(std::make_unique<generators::PythonGenerator>());
  reg.Register(std::make_unique<generators::GoGenerator>());
  reg.Register(std::make_unique<generators::PHPGenerator>());
  auto [gen, found] = reg.Get(lang);
  if (!found) return Errorf("sdk.GenerateLanguage: unknown language: {}", lang);

  // Only a warning: the work goes on, and the status of Generate below decides the outcome.
  if (!gen->Available()) {
    out << "Warning: " << lang << " generator not available. Install with: " << gen->Install()
        << "\n"
        << "Falling back to Docker...\n";
  }
  // Blank settings stand in when none were given, so a single language can be generated without
  // them.
  Config cfg = config_ ? *config_ : Config{};
  std::string dir = base::Join({projectDir_, cfg.Output, lang});
  // Flushed first: the generator writes to the terminal itself.
  out << "Generating " << lang << " SDK...\n" << std::flush;

  generators::Options opts{.SpecPath = *spec,
                           .OutputDir = dir,
                           .PackageName = cfg.Package.Name,
                           .Version = cfg.Package.Version};
  if (auto st = gen->Generate(ctx, opts); !st)
    return Wrapf(st.error(), "sdk.GenerateLanguage: {} generation failed", lang);
  out << "Generated " << lang << " SDK at " << dir << "\n" << std::flush;
  return Ok();
}

}  // namespace nolk::sdk
