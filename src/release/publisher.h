// The publisher contract: what the release run hands to each release
// channel, and what the eight publishers share (settings readers, the
// repository and project-name rules, the checksum map, template rendering of
// the files carried inside the program, and the dry-run block).
//
// Everything here is in nolk::release::publishers, as the publishers are;
// the release settings' own records (release::Config, release::PublisherConfig)
// stay in nolk::release. The release run makes one fresh publisher per entry:
//
//   auto pub = publishers::NewPublisher(entry.Type);       // publishers/table.h
//   auto rel = NewRelease(version, artifacts, changelog, projectDir);
//   auto pcfg = NewPublisherConfig(entry.Type, entry.Prerelease, entry.Draft, extended);
//   if (auto st = pub->Publish(ctx, rel, pcfg, &cfg, dryRun); !st) ...
//
// A publisher's Publish, in outline:
//
//   HomebrewConfig c = parseConfig(pubCfg.Extended);       // ReadString/ReadOfficial ...
//   auto repo = ResolveRepository(release, relCfg);
//   if (!repo) return Wrap(repo.error(), "homebrew.Publish: could not determine repository");
//   auto data = CommonTemplateData(ResolveProjectName(relCfg, *repo), *repo, release);
//   auto text = renderTemplate(Templates(), "templates/homebrew/formula.rb.tmpl", data);
//   if (dryRun) { DryRunBlock b(ctx.Out(), "Homebrew Publish"); b.Begin(); ... b.End(); }
//
// Publishers keep no state, print plain lines to ctx.Out(), run programs one
// at a time and return their first failure. The implementation lives in the
// publishers library (release_publishers), which the release library links.
#pragma once

#include <iosfwd>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "base/embed.h"
#include "base/template.h"
#include "build/build.h"
#include "errors/error.h"

namespace nolk::release::publishers {

// What a publisher runs under: the stop token kills the publishing programs
// it starts (not the tool probes); out receives the progress and dry-run
// lines (nullptr: std::cout).
struct Context {
  std::stop_token stop;
  std::ostream* out = nullptr;

  std::ostream& Out() const;
};

// What every publisher receives. Artifacts: one archive per build target
// (Path, OS, Arch, Checksum), then, last, dist/CHECKSUMS.txt with only Path.
struct Release {
  std::string Version;  // normally with a leading "v"; the GitHub tag, unchanged
  std::vector<build::Artifact> Artifacts;
  std::string Changelog;  // may be empty
  std::string ProjectDir;  // absolute
};

Release NewRelease(std::string version, std::vector<build::Artifact> artifacts,
                   std::string changelog, std::string projectDir);

// A loose value: text, flag, list, nested map, number ... The extended
// settings of an entry are an object (string-keyed map) of them.
using Loose = nlohmann::json;

// One `publishers` entry as a publisher sees it.
struct PublisherConfig {
  std::string Type;
  bool Prerelease = false;  // read by the GitHub publisher only
  bool Draft = false;       // read by the GitHub publisher only
  Loose Extended;           // the entry's own settings (see ReadString ...)
};

PublisherConfig NewPublisherConfig(std::string pubType, bool prerelease, bool draft,
                                   Loose extended);

// What a publisher may ask of the release settings. Publishers take it by
// pointer: nullptr behaves as if both returned "".
class ReleaseConfig {
 public:
  virtual ~ReleaseConfig() = default;
  virtual std::string GetProjectName() const = 0;  // project.name
  virtual std::string GetRepository() const = 0;   // project.repository, owner/name
};

class Publisher {
 public:
  virtual ~Publisher() = default;
  // "github", "homebrew", "scoop", "aur", "chocolatey", "npm", "docker" or "linuxkit".
  virtual std::string Name() const = 0;
  // Publishes the release for one entry; with dryRun, makes the same checks,
  // prints the dry-run block and changes nothing. Returns the first failure.
  virtual Status Publish(const Context& ctx, const Release& release,
                         const PublisherConfig& pubCfg, const ReleaseConfig* relCfg,
                         bool dryRun) const = 0;
};

// Settings for a submission to an official package repository.
struct OfficialConfig {
  bool Enabled = false;
  std::string Output;  // a folder; relative ones are joined to the project folder
};

// --- Reading the extended settings (every parseConfig) ---------------------
// Each reader changes *out only when ext is an object whose key holds a value
// of the expected kind; any other kind counts as missing.

// A non-empty text.
void ReadString(const Loose& ext, std::string_view key, std::string* out);
// A flag.
void ReadBool(const Loose& ext, std::string_view key, bool* out);
// A non-empty list replaces *out with its text items in order (items of
// other kinds dropped, so a list without text leaves *out empty); a missing
// or empty list keeps *out.
void ReadStrings(const Loose& ext, std::string_view key, std::vector<std::string>* out);
// An object: its text entries are added to *out; other entries are dropped.
void ReadStringMap(const Loose& ext, std::string_view key,
                   std::map<std::string, std::string>* out);
// `official`: an object gives an OfficialConfig (enabled from a flag `enabled`,
// output from a text `output`); anything else gives nullopt.
std::optional<OfficialConfig> ReadOfficial(const Loose& ext);
// Whether the option is present and enabled.
bool OfficialEnabled(const std::optional<OfficialConfig>& official);
// The folder official files go to: Output joined to projectDir unless it
// begins with "/", or projectDir/dist/<defaultSub> when Output is empty.
std::string OfficialOutputDir(const OfficialConfig& official, const std::string& projectDir,
                              std::string_view defaultSub);

// --- Repository and project name -------------------------------------------

// relCfg->GetRepository(), or, when that is empty or relCfg is nullptr,
// detectRepository(release.ProjectDir). Callers wrap the failure with their
// "<type>.Publish: could not determine repository" text.
Result<std::string> ResolveRepository(const Release& release, const ReleaseConfig* relCfg);
// relCfg->GetProjectName(), or the last "/"-separated part of repository.
std::string ResolveProjectName(const ReleaseConfig* relCfg, std::string_view repository);

// owner/name of the origin remote of the checkout in dir: runs
// `git remote get-url origin` there. "failed to get git remote: %w", or the
// parseGitHubRepo failure.
Result<std::string> detectRepository(const std::string& dir);
// owner/name from "git@github.com:owner/name(.git)" or
// "https://github.com/owner/name(.git)"; anything else fails with
// "not a GitHub URL: %s" (credentials in the address shown as "***").
Result<std::string> parseGitHubRepo(std::string_view url);
// The address with the password (or a lone token) of its user part replaced
// by "***": "https://user:TOKEN@host/x" -> "https://user:***@host/x".
std::string RedactURL(std::string_view url);

// The package version: Version with one leading "v" removed.
std::string PackageVersion(std::string_view version);

// --- Checksums and template data --------------------------------------------

// SHA-256 of each platform's archive (lower-case hex; "" when none).
struct ChecksumMap {
  std::string DarwinAmd64;
  std::string DarwinArm64;
  std::string LinuxAmd64;
  std::string LinuxArm64;
  std::string WindowsAmd64;
  std::string WindowsArm64;
};

// Tests each artifact's base name, in the order of the fields, for
// "darwin_amd64" ... "windows_arm64" (the build step's archive names,
// NAME_OS_ARCH.tar.gz / .zip); the first contained selects the field, a later
// artifact of the same platform overwrites, others are skipped.
ChecksumMap buildChecksumMap(const std::vector<build::Artifact>& artifacts);
// The map as a template record (fields DarwinAmd64 ... WindowsArm64).
base::TemplateData ChecksumData(const ChecksumMap& checksums);

// The common template data of the template publishers:
//   Description  projectName + " CLI"      License     "MIT"
//   Repository   owner/name                Version     PackageVersion(release.Version)
//   BinaryName   projectName               Checksums   buildChecksumMap(release.Artifacts)
//   Tag          release.Version (the tag the GitHub release carries, for
//                download addresses: .../releases/download/{{.Tag}}/...)
//   SourceWeb    the source web address ("https://github.com")
// Publishers add their own fields (Set replaces one of the same name).
base::TemplateData CommonTemplateData(const std::string& projectName,
                                      const std::string& repository, const Release& release);

// Reads name from fs and renders it (template named after the base name):
// "failed to read template %s: %w", "failed to parse template %s: %w",
// "failed to execute template %s: %w", with name. Text passes verbatim.
Result<std::string> renderTemplate(const base::EmbeddedFS& fs, const std::string& name,
                                   const base::TemplateData& data);

// --- The dry-run block --------------------------------------------------------
//
//   DryRunBlock b(ctx.Out(), "GitHub Release");        // width 12; Docker/LinuxKit 15
//   b.Begin();                                         // "\n=== DRY RUN: GitHub Release ===\n\n"
//   b.Label("Repository", repo);                       // "Repository: acme/tool\n"
//   b.Label("Draft", false);                           // "Draft:      false\n"
//   b.Blank();
//   b.Line("Would create release with command:");
//   b.Line("  gh " + args);
//   b.Item("tool_linux_amd64.tar.gz");                 // "  - tool_linux_amd64.tar.gz\n"
//   b.File("Changelog:", text);                        // "Changelog:\n---\n" text "\n---\n"
//   b.End();                                           // "\n=== END DRY RUN ===\n"
class DryRunBlock {
 public:
  DryRunBlock(std::ostream& out, std::string_view title, size_t labelWidth = 12);
  void Begin();
  // label + ":" padded with blanks to the width, then the value.
  void Label(std::string_view label, std::string_view value);
  void Label(std::string_view label, const char* value) { Label(label, std::string_view(value)); }
  void Label(std::string_view label, bool value);
  void Blank();
  void Line(std::string_view text);
  // "  - " + text.
  void Item(std::string_view text);
  // heading, "---", the text, a line end, "---" (no blank line after).
  void File(std::string_view heading, std::string_view text);
  void End();

 private:
  std::ostream& out_;
  std::string title_;
  size_t width_;
};

}  // namespace nolk::release::publishers
