// Code signing and notarisation of macOS outputs (codesign, zip, xcrun) and
// the detached GPG signature of the checksum list.
//
//   namespace signing = nolk::build::signing;
//   auto st = signing::SignBinaries({}, cfg.Sign, {{"dist/darwin_arm64/app", "darwin", "arm64"}});
//   st = signing::SignChecksums({}, cfg.Sign, "dist/CHECKSUMS.txt");   // dist/CHECKSUMS.txt.asc
//
// Without an identity, a key or the tool, signing does nothing and succeeds;
// only a requested notarisation fails when code signing is impossible. The
// tools' output is captured and shown only inside a failure.
#pragma once

#include <iosfwd>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "build/signing/config.h"
#include "errors/error.h"

namespace nolk::build::signing {

// The stop token ends a running tool; out receives the progress lines
// (nullptr: std::cout).
struct Context {
  std::stop_token stop;
  std::ostream* out = nullptr;
};

// A build artifact without its checksum. Only OS "darwin" is signed.
struct Artifact {
  std::string Path;
  std::string OS;
  std::string Arch;
};

class MacOSSigner {
 public:
  explicit MacOSSigner(MacOSConfig config) : config_(std::move(config)) {}
  // An identity is set and codesign is on the search path.
  bool Available() const;
  // codesign --sign <identity> --timestamp --options runtime --force <binary>
  Status Sign(const Context& ctx, const std::string& binary) const;
  // zip -j, xcrun notarytool submit --wait, xcrun stapler staple; the upload
  // zip <binary>.zip is removed on every way out.
  Status Notarize(const Context& ctx, const std::string& binary) const;

 private:
  MacOSConfig config_;
};

inline MacOSSigner NewMacOSSigner(MacOSConfig config) { return MacOSSigner(std::move(config)); }

class GPGSigner {
 public:
  explicit GPGSigner(std::string key_id) : KeyID(std::move(key_id)) {}
  // A key is set and gpg is on the search path.
  bool Available() const;
  // A detached ASCII-armoured signature <file>.asc.
  Status Sign(const Context& ctx, const std::string& file) const;

  std::string KeyID;
};

inline GPGSigner NewGPGSigner(std::string key_id) { return GPGSigner(std::move(key_id)); }

// Signs each darwin artifact in order ("  Signing %s...\n"); does nothing
// when disabled or the signer is unavailable. Fails with "failed to sign %s: %w".
Status SignBinaries(const Context& ctx, SignConfig config, const std::vector<Artifact>& artifacts);

// Notarises each darwin artifact when enabled and requested. Fails with
// "notarization requested but codesign not available" or
// "failed to notarize %s: %w".
Status NotarizeBinaries(const Context& ctx, SignConfig config,
                        const std::vector<Artifact>& artifacts);

// Signs the checksum list into <checksumFile>.asc when enabled and a key and
// gpg are there. Fails with "failed to sign checksums: %w".
Status SignChecksums(const Context& ctx, SignConfig config, const std::string& checksumFile);

}  // namespace nolk::build::signing
