/*
 * Writes, for each service folder under pkg, a Go file of aliases to what that service's main file
 * exports. runSync walks the folders in name order and stops at the first error; for each one it
 * reads the exported names, and only then has the text rendered and written. Reading comes before
 * writing, so a source that cannot be parsed leaves that service's earlier public file untouched.
 * The rendered text depends only on the service name, the symbols and the import prefix.
 */
#include "apisync/apisync.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>

#include "apisync/goscan.h"
#include "apisync/unicase.h"
#include "base/files.h"
#include "base/paths.h"
#include "base/services.h"
#include "errors/utf8.h"

namespace nolk::apisync {
namespace {

// The folders among the entries of dir, in name order; links are not folders.
Result<std::vector<std::string>> subfolders(const std::string& dir) {
  // An entry whose lstat fails is left out without an error; only failing to read the folder
  // itself is reported.
  auto entries = base::ReadDirNames(dir);
  if (!entries) return entries.error();
  std::vector<std::string> names;
  for (auto& n : *entries) {
    struct stat st {};
    // lstat describes the link itself, so a link to a folder fails S_ISDIR. The path is joined
    // before the name is moved from.
    if (::lstat(base::Join({dir, n}).c_str(), &st) == 0 && S_ISDIR(st.st_mode))
      names.push_back(std::move(n));
  }
  return names;
}

// ASCII letters, digits and "_", and every character beyond ASCII.
bool wordChar(char32_t c) { return (c < 0x80 && (std::isalnum(static_cast<int>(c)) || c == '_')) || c >= 0x80; }

}  // namespace

// Keeps source order, which becomes the order of the aliases in the generated file. Methods never
// show up, as TopLevelDecls does not report them.
Result<std::vector<symbolInfo>> getExportedSymbols(const std::string& path) {
  auto src = base::ReadFile(path);
  if (!src) return src.error();
  auto decls = TopLevelDecls(*src, path);
  if (!decls) return decls.error();
  std::vector<symbolInfo> out;
  for (const auto& d : *decls) {
    if (IsExported(d.Name)) out.push_back({d.Name, d.Kind});
  }
  return out;
}

// Works on decoded characters, with two flags: inWord says a word has begun, cased that its first
// letter has been written. Digits and "_" belong to a word but leave cased alone: "v2api" gives
// "V2api", "2fa" gives "2Fa" and "snake_case" gives "Snake_case". In "my-svc" the hyphen ends the
// word, hence "My-Svc".
std::string titleCase(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  bool inWord = false, cased = false;  // cased: the word's first letter is behind
  for (size_t i = 0; i < s.size();) {
    utf8::Rune u = utf8::Decode(std::string_view(s).substr(i));
    // A byte that is not valid UTF-8 is copied as it is and ends the word; stepping by one byte
    // keeps the loop moving.
    if (!u.valid) {
      out += s[i++];
      inWord = cased = false;
      continue;
    }
    char32_t c = u.r;
    i += u.width;
    // An apostrophe or a dot between two letters stays inside the word.
    bool bridge = (c == '\'' || c == '.') && inWord && i < s.size() &&
                  wordChar(utf8::Decode(std::string_view(s).substr(i)).r);
    // A bridging character falls through to the word branch, so "o'neil" becomes "O'neil" with the
    // n left small. At the end of the text there is no next character, and the dot or apostrophe
    // ends the word.
    if (!wordChar(c) && !bridge) {
      utf8::Append(out, c);
      inWord = cased = false;
      continue;
    }
    inWord = true;
    if (IsLetter(c)) {
      // Title case differs from upper case for a few characters: "ǆ" becomes "ǅ", not "Ǆ".
      utf8::Append(out, cased ? ToLower(c) : ToTitle(c));
      cased = true;
    } else {
      utf8::Append(out, c);
    }
  }
  return out;
}

// Emits header, imports, one block per symbol in the given order, then the interface alias. Every
// block adds a blank line on both sides, so two neighbours are two blank lines apart. The tests
// compare this text byte for byte.
std::string renderPublicAPI(const TemplateData& data, const std::string& prefix) {
  const std::string& s = data.ServiceName;
  std::string out;
  out += fmt::format("// package {0} provides the public API for the {0} service.\n", s);
  out += fmt::format("package {}\n\n", s);
  out += "import (\n";
  out += "\t// Import the internal implementation with an alias.\n";
  out += fmt::format("\timpl \"{}/{}\"\n\n", prefix, s);
  out += "\t// Import the nolk contracts to re-export the interface.\n";
  out += fmt::format("\t\"{}/nolk\"\n", prefix);
  out += ")\n\n";
  for (const auto& sym : data.Symbols) {
    const std::string& n = sym.Name;
    out += "\n";
    if (sym.Kind == "type") {
      out += fmt::format("// {0} is the public type for the {0} service. It is a type alias\n", n);
      out += "// to the underlying implementation, making it transparent to the user.\n";
      out += fmt::format("type {0} = impl.{0}\n", n);
    } else if (sym.Kind == "const") {
      out += fmt::format(
          "// {0} is a public constant that points to the real constant in the implementation "
          "package.\n",
          n);
      // Stays a const so that it remains usable in Go constant expressions.
      out += fmt::format("const {0} = impl.{0}\n", n);
    } else if (sym.Kind == "var") {
      out += fmt::format(
          "// {0} is a public variable that points to the real variable in the implementation "
          "package.\n",
          n);
      out += fmt::format("var {0} = impl.{0}\n", n);
    } else if (sym.Kind == "func") {
      out += fmt::format(
          "// {0} is a public function that points to the real function in the implementation "
          "package.\n",
          n);
      // Go has no alias form for functions, so the function is exposed as a variable holding it.
      out += fmt::format("var {0} = impl.{0}\n", n);
    }
    out += "\n";
  }
  out += "\n\n";
  out += fmt::format("// {} is the public interface for the {} service.\n", data.InterfaceName, s);
  // The contracts package must declare an interface with exactly this title-cased name: service
  // "auth" needs nolk.Auth, and "myservice" needs nolk.Myservice.
  out += fmt::format("type {0} = nolk.{0}\n", data.InterfaceName);
  return out;
}

Status generatePublicAPIFile(const std::string& dir, const std::string& path,
                             const std::string& serviceName,
                             const std::vector<symbolInfo>& symbols) {
  // The folder has to exist before the file can be written into it. Errors are passed on bare,
  // because runSync adds the service name.
  if (auto st = base::MkdirAll(dir, 0777); !st) return st;
  TemplateData data{serviceName, symbols, titleCase(serviceName)};
  return base::WriteFileAtomic(
      path, renderPublicAPI(data, std::string(services::kPublicApiImportPrefix)), 0644);
}

Status runSync(const std::string& root) {
  std::string pkg = base::Join({root, "pkg"});
  auto services = subfolders(pkg);
  if (!services) return Wrap(services.error(), "failed to read pkg directory");
  for (const auto& s : *services) {
    // This folder has a main file like any service, so only its name keeps it from getting a
    // public file.
    if (s == "nolk") continue;  // the contracts package
    std::string mainFile = base::Join({pkg, s, s + ".go"});
    struct stat st {};
    // Only a missing main file means "not a service". Any other stat failure goes on to
    // getExportedSymbols, so that an unreadable file can surface as an error rather than a silent
    // skip.
    if (::stat(mainFile.c_str(), &st) != 0 && errno == ENOENT) continue;
    // The name becomes a package clause, an import path and a type name.
    if (!IsIdentifier(s)) return Errorf("service name '{}' is not a Go identifier", s);
    auto symbols = getExportedSymbols(mainFile);
    if (!symbols) return Wrapf(symbols.error(), "error getting symbols for service '{}'", s);
    std::string dir = base::Join({root, s});
    if (auto gen = generatePublicAPIFile(dir, base::Join({dir, s + ".go"}), s, *symbols); !gen) {
      return Wrapf(gen.error(), "error generating public API file for service '{}'", s);
    }
  }
  return Ok();
}

}  // namespace nolk::apisync
