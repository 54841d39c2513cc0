// Downloading a progressive web app: its page, its manifest, and the start
// page and icons the manifest names.
//
//   nolk::webapp::downloadPWA("https://app.example/", "/tmp/nolk-pwa-build-x", std::cout);
//
// Single assets that fail only warn; every asset is written below the
// destination folder or refused.
#pragma once

#include <iosfwd>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "errors/error.h"

namespace nolk::webapp {

// The href of the document's last <link> whose rel is exactly "manifest"
// (case-sensitive, one word) and whose href is not empty. Comments and the
// text of script, style and similar elements hold no tags; of an attribute
// written twice the later counts.
std::optional<std::string> findManifestHref(std::string_view html);

// That href resolved against the page's address. Fails with
// `no <link rel="manifest"> tag found` or when an address does not parse.
Result<std::string> findManifestURL(std::string_view html, const std::string& baseURL);

// GETs the address and decodes the body as one JSON object (what follows the
// object is not read).
Result<nlohmann::json> fetchManifest(const std::string& url);

// "start_url" when it is a text, then the "src" text of each object in
// "icons", resolved against the manifest's address; entries that do not
// resolve are dropped, duplicates stay.
std::vector<std::string> collectAssets(const nlohmann::json& manifest, const std::string& manifestURL);

// The file an asset address is saved to: destDir joined with the decoded,
// cleaned path. Refused when the path holds a NUL or a ".." element, or would
// lie outside destDir.
Result<std::string> assetPath(const std::string& url, const std::string& destDir);

// GETs the address and saves the body (whatever the status) at its
// assetPath, creating parent folders.
Status downloadAsset(const std::string& url, const std::string& destDir);

// The page, its manifest and assets into destDir, with progress lines on out;
// a page without a manifest is saved alone as index.html.
Status downloadPWA(const std::string& baseURL, const std::string& destDir, std::ostream& out);

}  // namespace nolk::webapp
