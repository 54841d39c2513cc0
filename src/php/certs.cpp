/*
 * Finds the certificate and key files of a domain and has mkcert create them when needed.
 * CertPaths derives both names from the domain and the folder that GetSSLDir creates, and the
 * functions after it work on those paths. SetupSSLIfNeeded calls SetupSSL only when CertsExist
 * misses one of the two files, so an existing pair is returned without a look at its contents.
 */
#include "php/certs.h"

#include <sys/stat.h>

#include <cerrno>

#include "base/files.h"
#include "base/paths.h"
#include "proc/proc.h"

namespace nolk::php {
namespace {

bool statNotExist(const std::string& path) {
  struct stat st;
  // Only a missing path counts; after another failure, such as a denied permission, the file is
  // taken to exist.
  return ::stat(path.c_str(), &st) != 0 && errno == ENOENT;
}

// Runs mkcert with both streams captured together.
proc::Completion mkcert(std::vector<std::string> args) {
  proc::Options o;
  o.argv = {"mkcert"};
  o.argv.insert(o.argv.end(), args.begin(), args.end());
  o.in = proc::Input::kNull;
  o.out = proc::Output::kCapture;
  o.err = proc::Output::kMerge;
  return proc::Run(o);
}

// The domain names files under the certificate folder and is an argument of
// mkcert: it must stay inside the folder and must not read as an option.
bool safeDomain(const std::string& d) {
  if (d.empty() || d == "." || d == ".." || d[0] == '-') return false;
  for (unsigned char c : d)
    if (c == '/' || c == '\\' || c < 0x20 || c == 0x7f) return false;
  return true;
}

}  // namespace

Result<std::string> GetSSLDir(const SSLOptions& opts) {
  std::string dir = opts.Dir;
  if (dir.empty()) {
    std::string home = base::HomeDir();
    if (home.empty()) return Wrap(Error("$HOME is not defined"), "failed to get home directory");
    dir = base::Join({home, ".nolk", "ssl"});
  }
  if (auto st = base::MkdirAll(dir, 0755); !st)
    return Wrap(st.error(), "failed to create SSL directory");
  return dir;
}

Result<CertFiles> CertPaths(const std::string& domain, const SSLOptions& opts) {
  auto dir = GetSSLDir(opts);
  if (!dir) return dir.error();
  // Checked before the domain becomes part of a path: "app.test" gives app.test.pem and
  // app.test-key.pem, while "../x" is refused for its slash. The folder has been created by then
  // even if the domain is refused.
  if (!safeDomain(domain)) return Errorf("invalid domain {}", Quote(domain));
  return CertFiles{base::Join({*dir, domain + ".pem"}), base::Join({*dir, domain + "-key.pem"})};
}

bool CertsExist(const std::string& domain, const SSLOptions& opts) {
  auto paths = CertPaths(domain, opts);
  // The reason is lost here, which is why SetupSSLIfNeeded calls CertPaths itself first and can
  // return the error.
  if (!paths) return false;
  return !statNotExist(paths->cert) && !statNotExist(paths->key);
}

bool IsMkcertInstalled() { return proc::LookPath("mkcert").has_value(); }

Status SetupSSL(const std::string& domain, const SSLOptions& opts) {
  if (!IsMkcertInstalled())
    return Errorf("mkcert is not installed. Install it with: brew install mkcert (macOS) or see {}",
                  kMkcertURL);
  auto paths = CertPaths(domain, opts);
  if (!paths) return paths.error();
  // Sets up mkcert's local authority in the trust stores before a certificate signed by it is
  // made.
  auto install = mkcert({"-install"});
  if (!install.ok())
    return WithText(install.status.error(), fmt::format("failed to install mkcert CA: {}\n{}",
                                                        install.ErrorText(), install.out));
  // The extra names make the same certificate valid for local addresses as well as for the domain.
  auto gen = mkcert({"-cert-file", paths->cert, "-key-file", paths->key, domain, "localhost",
                     "127.0.0.1", "::1"});
  // The merged output goes into the error text, as mkcert's own explanation is found there.
  if (!gen.ok())
    return WithText(gen.status.error(), fmt::format("failed to generate certificates: {}\n{}",
                                                    gen.ErrorText(), gen.out));
  return Ok();
}

Result<CertFiles> SetupSSLIfNeeded(const std::string& domain, const SSLOptions& opts) {
  auto paths = CertPaths(domain, opts);
  if (!paths) return paths.error();
  if (!CertsExist(domain, opts)) {
    if (auto st = SetupSSL(domain, opts); !st) return st.error();
  }
  return paths;
}

}  // namespace nolk::php
