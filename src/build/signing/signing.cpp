/*
 * Signs and notarises build outputs by running external tools one after the other. The three free
 * functions decide from the settings whether there is work, print a progress line and hand each
 * file to a signer, which builds the command line and runs it through runTool. Each stops at the
 * first failure, leaving files already handled as they are. Notarisation needs signed binaries, so
 * SignBinaries has to come before NotarizeBinaries. Signing changes a binary's bytes, so a
 * checksum list must be made after it.
 */
#include "build/signing/signing.h"

#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <iostream>

#include "proc/proc.h"

namespace nolk::build::signing {
namespace {

std::ostream& outOf(const Context& ctx) { return ctx.out ? *ctx.out : std::cout; }

// Runs a signing tool with its output captured; on failure the error reads
// "<prefix><run error>\nOutput: <captured>".
Status runTool(const Context& ctx, std::vector<std::string> argv, std::string_view prefix) {
  proc::Options opts;
  opts.argv = std::move(argv);
  // With null input a tool that asks a question gets end of file instead of waiting for an answer.
  opts.in = proc::Input::kNull;
  opts.out = proc::Output::kCapture;
  // Error output is merged into the captured output, so done.out holds both streams for the
  // failure text.
  opts.err = proc::Output::kMerge;
  opts.stop = ctx.stop;
  auto done = proc::Run(opts);
  if (done.ok()) return Ok();
  const Error& cause = done.status.error();
  return WithText(cause, fmt::format("{}{}\nOutput: {}", prefix, cause.text(), done.out));
}

bool onPath(const char* name) { return proc::LookPath(name).has_value(); }

// Removes a file, ignoring the result: for our own temporary and stale files.
void removeQuietly(const std::string& path) { ::unlink(path.c_str()); }

}  // namespace

bool MacOSSigner::Available() const { return !config_.Identity.empty() && onPath("codesign"); }

Status MacOSSigner::Sign(const Context& ctx, const std::string& binary) const {
  if (!Available()) return Errorf("codesign.Sign: codesign not available");
  return runTool(ctx,
                 {"codesign", "--sign", config_.Identity, "--timestamp", "--options", "runtime",
                  "--force", binary},
                 "codesign.Sign: ");
}

Status MacOSSigner::Notarize(const Context& ctx, const std::string& binary) const {
  // Checked before any file is touched, so missing credentials neither create an archive nor
  // remove an old one.
  if (config_.AppleID.empty() || config_.TeamID.empty() || config_.AppPassword.empty()) {
    return Errorf("codesign.Notarize: missing Apple credentials (apple_id, team_id, app_password)");
  }
  const std::string zip = binary + ".zip";
  // zip -j adds to an existing archive, so a stale upload from an earlier
  // run would be sent along.
  removeQuietly(zip);
  // Removes the archive when the function returns, whether a step failed or all passed. It only
  // refers to zip, which must therefore be declared before the guard so that it is destroyed after
  // it.
  struct RemoveZip {
    const std::string& path;
    ~RemoveZip() { removeQuietly(path); }
  } cleanup{zip};

  if (auto st =
          runTool(ctx, {"zip", "-j", zip, binary}, "codesign.Notarize: failed to create zip: ");
      !st) {
    return st;
  }
  // --wait keeps the tool running until the submission has been processed; stapling needs that
  // result and so cannot start earlier.
  if (auto st = runTool(ctx,
                        {"xcrun", "notarytool", "submit", zip, "--apple-id", config_.AppleID,
                         "--team-id", config_.TeamID, "--password", config_.AppPassword, "--wait"},
                        "codesign.Notarize: notarization failed: ");
      !st) {
    return st;
  }
  return runTool(ctx, {"xcrun", "stapler", "staple", binary},
                 "codesign.Notarize: failed to staple: ");
}

bool GPGSigner::Available() const { return !KeyID.empty() && onPath("gpg"); }

Status GPGSigner::Sign(const Context& ctx, const std::string& file) const {
  if (!Available()) return Errorf("gpg.Sign: gpg not available or key not configured");
  const std::string asc = file + ".asc";
  // gpg asks before overwriting and cannot ask without a terminal; a
  // signature of an earlier list is wrong for this one anyway.
  removeQuietly(asc);
  return runTool(ctx,
                 {"gpg", "--detach-sign", "--armor", "--local-user", KeyID, "--output", asc, file},
                 "gpg.Sign: ");
}

// An unavailable signer is no error here, while NotarizeBinaries reports one. For artifacts linux,
// darwin, darwin the first is skipped, and a failure on the second means the third is not tried.
Status SignBinaries(const Context& ctx, SignConfig config, const std::vector<Artifact>& artifacts) {
  MacOSSigner signer(config.MacOS);
  if (!config.Enabled || !signer.Available()) return Ok();
  for (const auto& a : artifacts) {
    if (a.OS != "darwin") continue;
    // Flushed before the tool starts, so the line is visible while the tool runs.
    outOf(ctx) << fmt::format("  Signing {}...\n", a.Path) << std::flush;
    if (auto st = signer.Sign(ctx, a.Path); !st) {
      return Wrapf(st.error(), "failed to sign {}", a.Path);
    }
  }
  return Ok();
}

Status NotarizeBinaries(const Context& ctx, SignConfig config,
                        const std::vector<Artifact>& artifacts) {
  if (!config.Enabled || !config.MacOS.Notarize) return Ok();
  MacOSSigner signer(config.MacOS);
  // Stands before the loop, so a requested notarisation fails without codesign even when the list
  // holds no darwin artifact. The credentials are checked later, for each darwin file.
  if (!signer.Available()) return Errorf("notarization requested but codesign not available");
  for (const auto& a : artifacts) {
    if (a.OS != "darwin") continue;
    outOf(ctx) << fmt::format("  Notarizing {} (this may take a few minutes)...\n", a.Path)
               << std::flush;
    if (auto st = signer.Notarize(ctx, a.Path); !st) {
      return Wrapf(st.error(), "failed to notarize {}", a.Path);
    }
  }
  return Ok();
}

Status SignChecksums(const Context& ctx, SignConfig config, const std::string& checksumFile) {
  GPGSigner signer(config.GPG.Key);
  if (!config.Enabled || !signer.Available()) return Ok();
  outOf(ctx) << fmt::format("  Signing {} with GPG...\n", checksumFile) << std::flush;
  if (auto st = signer.Sign(ctx, checksumFile); !st) {
    return Wrap(st.error(), "failed to sign checksums");
  }
  return Ok();
}

}  // namespace nolk::build::signing
