// Local HTTPS certificates made by mkcert, kept in ~/.nolk/ssl as
// <domain>.pem and <domain>-key.pem.
//
//   auto paths = nolk::php::SetupSSLIfNeeded("myapp.test", {});
//   if (!paths) return Wrap(paths.error(), "failed to setup SSL");
//   use(paths->cert, paths->key);
#pragma once

#include <string>

#include "errors/error.h"

namespace nolk::php {

inline constexpr const char* kMkcertURL = "https://github.com/FiloSottile/mkcert";

struct SSLOptions {
  std::string Dir;  // empty: ~/.nolk/ssl
};

struct CertFiles {
  std::string cert, key;
};

// The certificate folder, created when missing.
Result<std::string> GetSSLDir(const SSLOptions& opts);
Result<CertFiles> CertPaths(const std::string& domain, const SSLOptions& opts);
// Both files exist (creates the folder as a side effect).
bool CertsExist(const std::string& domain, const SSLOptions& opts);
// Installs mkcert's authority and makes a certificate for the domain,
// localhost, 127.0.0.1 and ::1.
Status SetupSSL(const std::string& domain, const SSLOptions& opts);
// The paths, making the files first when either is missing.
Result<CertFiles> SetupSSLIfNeeded(const std::string& domain, const SSLOptions& opts);
bool IsMkcertInstalled();

}  // namespace nolk::php
