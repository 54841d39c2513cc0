// Local PHP packages linked into a project: Composer repositories of type
// "path" with symbolic links on, added to and removed from the project's
// composer.json, listed, and updated through `composer update`.
//
//   auto st = nolk::php::LinkPackages(dir, {"../my-package"});   // prints "Linked: ..."
//
// composer.json is rewritten with its top-level keys sorted and its values
// re-indented by four blanks; numbers, escapes and the keys inside values
// keep their form and order.
#pragma once

#include <iostream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "errors/error.h"

namespace nolk::php {

struct LinkedPackage {
  std::string Name;
  std::string Path;
  std::string Version;
};

// Each folder made absolute, checked for a composer.json with a name, and
// appended as a path repository unless the same url is there already.
Status LinkPackages(const std::string& dir, const std::vector<std::string>& packages,
                    std::ostream& out = std::cout);
// Removes the path repositories whose package name, url or url's last
// element is among the names.
Status UnlinkPackages(const std::string& dir, const std::vector<std::string>& packages,
                      std::ostream& out = std::cout);
// composer update [names...] in the project, on the terminal.
Status UpdatePackages(const std::string& dir, const std::vector<std::string>& packages);
// The path repositories with the name and version of each package.
Result<std::vector<LinkedPackage>> ListLinkedPackages(const std::string& dir);

namespace internal {

// composer.json as its top-level keys (sorted) and their raw values.
using RawComposer = std::map<std::string, std::string>;

struct composerRepository {
  std::string Type;
  std::string URL;
  // Options by key (sorted), each a raw JSON value.
  std::map<std::string, std::string> Options;
  // The entry as it was read, written back as it is (keys, order, values);
  // empty for an entry made here, which is encoded from the fields.
  std::string Raw;
};

Result<RawComposer> readComposerJSON(const std::string& dir);
Status writeComposerJSON(const std::string& dir, const RawComposer& raw);
// The text writeComposerJSON writes.
std::string encodeComposerJSON(const RawComposer& raw);
Result<std::vector<composerRepository>> getRepositories(const RawComposer& raw);
Status setRepositories(RawComposer* raw, const std::vector<composerRepository>& repos);
// The package's name and version; the name must be non-empty.
Result<std::pair<std::string, std::string>> getPackageInfo(const std::string& packagePath);

}  // namespace internal

}  // namespace nolk::php
