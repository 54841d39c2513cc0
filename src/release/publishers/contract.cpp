// The shared half of the publisher contract (release/publisher.h).
#include <iostream>
#include <ostream>

#include "base/paths.h"
#include "base/services.h"
#include "base/strings.h"
#include "git/program.h"
#include "release/publisher.h"

namespace nolk::release::publishers {

std::ostream& Context::Out() const { return out ? *out : std::cout; }

Release NewRelease(std::string version, std::vector<build::Artifact> artifacts,
                   std::string changelog, std::string projectDir) {
  return Release{std::move(version), std::move(artifacts), std::move(changelog),
                 std::move(projectDir)};
}

PublisherConfig NewPublisherConfig(std::string pubType, bool prerelease, bool draft,
                                   Loose extended) {
  return PublisherConfig{std::move(pubType), prerelease, draft, std::move(extended)};
}

namespace {

const Loose* member(const Loose& ext, std::string_view key) {
  if (!ext.is_object()) return nullptr;
  auto it = ext.find(key);
  if (it == ext.end()) return nullptr;
  return &*it;
}

}  // namespace

void ReadString(const Loose& ext, std::string_view key, std::string* out) {
  const Loose* v = member(ext, key);
  if (v && v->is_string() && !v->get_ref<const std::string&>().empty())
    *out = v->get<std::string>();
}

void ReadBool(const Loose& ext, std::string_view key, bool* out) {
  const Loose* v = member(ext, key);
  if (v && v->is_boolean()) *out = v->get<bool>();
}

void ReadStrings(const Loose& ext, std::string_view key, std::vector<std::string>* out) {
  const Loose* v = member(ext, key);
  if (!v || !v->is_array() || v->empty()) return;
  std::vector<std::string> items;
  for (const auto& item : *v)
    if (item.is_string()) items.push_back(item.get<std::string>());
  *out = std::move(items);
}

void ReadStringMap(const Loose& ext, std::string_view key,
                   std::map<std::string, std::string>* out) {
  const Loose* v = member(ext, key);
  if (!v || !v->is_object()) return;
  for (const auto& [k, item] : v->items())
    if (item.is_string()) (*out)[k] = item.get<std::string>();
}

std::optional<OfficialConfig> ReadOfficial(const Loose& ext) {
  const Loose* v = member(ext, "official");
  if (!v || !v->is_object()) return std::nullopt;
  OfficialConfig official;
  ReadBool(*v, "enabled", &official.Enabled);
  if (const Loose* out = member(*v, "output"); out && out->is_string())
    official.Output = out->get<std::string>();
  return official;
}

bool OfficialEnabled(const std::optional<OfficialConfig>& official) {
  return official.has_value() && official->Enabled;
}

std::string OfficialOutputDir(const OfficialConfig& official, const std::string& projectDir,
                              std::string_view defaultSub) {
  if (official.Output.empty()) return base::Join({projectDir, "dist", defaultSub});
  if (official.Output[0] == '/') return official.Output;
  return base::Join({projectDir, official.Output});
}

Result<std::string> ResolveRepository(const Release& release, const ReleaseConfig* relCfg) {
  if (relCfg) {
    std::string repo = relCfg->GetRepository();
    if (!repo.empty()) return repo;
  }
  return detectRepository(release.ProjectDir);
}

std::string ResolveProjectName(const ReleaseConfig* relCfg, std::string_view repository) {
  if (relCfg) {
    std::string name = relCfg->GetProjectName();
    if (!name.empty()) return name;
  }
  size_t slash = repository.rfind('/');
  return std::string(slash == std::string_view::npos ? repository : repository.substr(slash + 1));
}

Result<std::string> detectRepository(const std::string& dir) {
  proc::Options o;
  o.out = proc::Output::kCapture;
  o.err = proc::Output::kDiscard;
  auto c = git::Exec(dir, {"remote", "get-url", "origin"}, o);
  if (!c.ok()) return Wrap(c.status.error(), "failed to get git remote");
  return parseGitHubRepo(base::TrimSpace(c.out));
}

Result<std::string> parseGitHubRepo(std::string_view url) {
  const std::string ssh = fmt::format("git@{}:", services::kSourceHost);
  const std::string https = fmt::format("https://{}/", services::kSourceHost);
  std::string_view rest;
  if (url.substr(0, ssh.size()) == ssh) {
    rest = url.substr(ssh.size());
  } else if (url.substr(0, https.size()) == https) {
    rest = url.substr(https.size());
  } else {
    return Errorf("not a GitHub URL: {}", RedactURL(url));
  }
  if (rest.size() >= 4 && rest.substr(rest.size() - 4) == ".git") rest.remove_suffix(4);
  return std::string(rest);
}

std::string RedactURL(std::string_view url) {
  size_t scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos) return std::string(url);
  std::string_view scheme = url.substr(0, scheme_end);
  size_t auth_start = scheme_end + 3;
  size_t auth_end = url.find_first_of("/?#", auth_start);
  if (auth_end == std::string_view::npos) auth_end = url.size();
  std::string_view authority = url.substr(auth_start, auth_end - auth_start);
  size_t at = authority.rfind('@');
  if (at == std::string_view::npos) return std::string(url);
  std::string_view userinfo = authority.substr(0, at);
  std::string shown;
  if (size_t colon = userinfo.find(':'); colon != std::string_view::npos) {
    shown = std::string(userinfo.substr(0, colon)) + ":***";
  } else if (base::ToLower(scheme) == "https" || base::ToLower(scheme) == "http") {
    // A lone user part of a web address is a token, not a name.
    shown = "***";
  } else {
    return std::string(url);
  }
  return std::string(url.substr(0, auth_start)) + shown + std::string(url.substr(auth_start + at));
}

std::string PackageVersion(std::string_view version) {
  if (!version.empty() && version[0] == 'v') version.remove_prefix(1);
  return std::string(version);
}

ChecksumMap buildChecksumMap(const std::vector<build::Artifact>& artifacts) {
  ChecksumMap m;
  struct Slot {
    std::string_view platform;
    std::string ChecksumMap::*field;
  };
  static constexpr Slot kSlots[] = {
      {"darwin_amd64", &ChecksumMap::DarwinAmd64},   {"darwin_arm64", &ChecksumMap::DarwinArm64},
      {"linux_amd64", &ChecksumMap::LinuxAmd64},     {"linux_arm64", &ChecksumMap::LinuxArm64},
      {"windows_amd64", &ChecksumMap::WindowsAmd64}, {"windows_arm64", &ChecksumMap::WindowsArm64},
  };
  for (const auto& a : artifacts) {
    std::string name = base::BaseName(a.Path);
    for (const auto& slot : kSlots) {
      if (name.find(slot.platform) != std::string::npos) {
        m.*slot.field = a.Checksum;
        break;
      }
    }
  }
  return m;
}

base::TemplateData ChecksumData(const ChecksumMap& c) {
  base::TemplateData d;
  d.Set("DarwinAmd64", c.DarwinAmd64)
      .Set("DarwinArm64", c.DarwinArm64)
      .Set("LinuxAmd64", c.LinuxAmd64)
      .Set("LinuxArm64", c.LinuxArm64)
      .Set("WindowsAmd64", c.WindowsAmd64)
      .Set("WindowsArm64", c.WindowsArm64);
  return d;
}

base::TemplateData CommonTemplateData(const std::string& projectName,
                                      const std::string& repository, const Release& release) {
  base::TemplateData d;
  d.Set("Description", projectName + " CLI")
      .Set("License", "MIT")
      .Set("Repository", repository)
      .Set("Version", PackageVersion(release.Version))
      .Set("BinaryName", projectName)
      .Set("Checksums", ChecksumData(buildChecksumMap(release.Artifacts)))
      .Set("Tag", release.Version)
      .Set("SourceWeb", std::string(services::kSourceWeb));
  return d;
}

Result<std::string> renderTemplate(const base::EmbeddedFS& fs, const std::string& name,
                                   const base::TemplateData& data) {
  auto text = fs.ReadFile(name);
  if (!text) return Wrapf(text.error(), "failed to read template {}", name);
  auto tmpl = base::Template::Parse(base::BaseName(name), *text);
  if (!tmpl) return Wrapf(tmpl.error(), "failed to parse template {}", name);
  auto out = tmpl->Execute(data);
  if (!out) return Wrapf(out.error(), "failed to execute template {}", name);
  return out;
}

DryRunBlock::DryRunBlock(std::ostream& out, std::string_view title, size_t labelWidth)
    : out_(out), title_(title), width_(labelWidth) {}

void DryRunBlock::Begin() { out_ << "\n=== DRY RUN: " << title_ << " ===\n\n"; }

void DryRunBlock::Label(std::string_view label, std::string_view value) {
  std::string head = std::string(label) + ":";
  if (head.size() < width_) head.append(width_ - head.size(), ' ');
  out_ << head << value << "\n";
}

void DryRunBlock::Label(std::string_view label, bool value) {
  Label(label, std::string_view(value ? "true" : "false"));
}

void DryRunBlock::Blank() { out_ << "\n"; }

void DryRunBlock::Line(std::string_view text) { out_ << text << "\n"; }

void DryRunBlock::Item(std::string_view text) { out_ << "  - " << text << "\n"; }

void DryRunBlock::File(std::string_view heading, std::string_view text) {
  out_ << heading << "\n---\n" << text << "\n---\n";
}

void DryRunBlock::End() {
  out_ << "\n=== END DRY RUN ===\n";
  out_.flush();
}

}  // namespace nolk::release::publishers
