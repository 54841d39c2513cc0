// The four SDK generators (TypeScript, Python, Go, PHP) behind one contract,
// and the registry that finds them by language word.
//
//   auto reg = nolk::sdk::generators::NewRegistry();
//   reg.Register(std::make_unique<GoGenerator>());
//   auto [g, found] = reg.Get("go");
//   if (found) g->Generate(stop, {.SpecPath = spec, .OutputDir = out, .PackageName = "api"});
//
// Each runs its native program when it is on the search path, else the
// openapi-generator container through docker. The programs write straight to
// the terminal.
#pragma once

#include <map>
#include <memory>
#include <stop_token>
#include <string>
#include <utility>

#include "errors/error.h"

namespace nolk::sdk::generators {

// The input of one generator run. No generator reads Version.
struct Options {
  std::string SpecPath;
  std::string OutputDir;
  std::string PackageName;
  std::string Version;
};

class Generator {
 public:
  virtual ~Generator() = default;
  // Whether the preferred program can be used now.
  virtual bool Available() const = 0;
  // Generates into opts.OutputDir (created with its parents, 0755).
  virtual Status Generate(std::stop_token ctx, const Options& opts) const = 0;
  // A one-line hint on installing the preferred program.
  virtual std::string Install() const = 0;
  virtual std::string Language() const = 0;
};

class TypeScriptGenerator : public Generator {
 public:
  bool Available() const override;
  Status Generate(std::stop_token ctx, const Options& opts) const override;
  std::string Install() const override;
  std::string Language() const override { return "typescript"; }
};

class PythonGenerator : public Generator {
 public:
  bool Available() const override;
  Status Generate(std::stop_token ctx, const Options& opts) const override;
  std::string Install() const override;
  std::string Language() const override { return "python"; }
};

class GoGenerator : public Generator {
 public:
  bool Available() const override;
  Status Generate(std::stop_token ctx, const Options& opts) const override;
  std::string Install() const override;
  std::string Language() const override { return "go"; }
};

class PHPGenerator : public Generator {
 public:
  bool Available() const override;
  Status Generate(std::stop_token ctx, const Options& opts) const override;
  std::string Install() const override;
  std::string Language() const override { return "php"; }
};

// Generators by exact language word.
class Registry {
 public:
  void Register(std::unique_ptr<Generator> g);
  // The generator and whether it was found.
  std::pair<const Generator*, bool> Get(const std::string& lang) const;

 private:
  std::map<std::string, std::unique_ptr<Generator>> byLang_;
};

Registry NewRegistry();

}  // namespace nolk::sdk::generators
