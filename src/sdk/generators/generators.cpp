#include "sdk/generators/generators.h"

#include "base/files.h"
#include "base/paths.h"
#include "base/services.h"
#include "proc/proc.h"

namespace nolk::sdk::generators {
namespace {

// The container image at the version nolk names, never whatever is latest.
std::string image() {
  return std::string(services::kOpenAPIGeneratorImage) + ":" +
         std::string(services::kOpenAPIGeneratorVersion);
}

// Looks again on each call and keeps nothing, so a program installed while the process runs is
// found the next time.
bool onPath(const std::string& name) { return proc::LookPath(name).has_value(); }

// Runs a generator program with the terminal's streams and no input.
Status runTool(std::stop_token ctx, std::vector<std::string> argv, std::string dir = {}) {
  proc::Options o;
  o.argv = std::move(argv);
  o.dir = std::move(dir);
  // With no input, a program that asks a question cannot hold the run waiting for an answer.
  o.in = proc::Input::kNull;
  o.out = proc::Output::kInherit;
  o.err = proc::Output::kInherit;
  // Passes the caller's stop request on to the run.
  o.stop = ctx;
  auto r = proc::Run(o);
  return r.status;
}

// The openapi-generator container with the spec's folder mounted read-only
// and the output folder writable.
Status generateDocker(std::stop_token ctx, const Options& opts, const std::string& generator,
                      const std::string& property) {
  return runTool(ctx, {"docker", "run", "--rm", "-v", base::DirName(opts.SpecPath) + ":/spec:ro",
                       "-v", opts.OutputDir + ":/out", image(), "generate", "-i",
                       "/spec/" + base::BaseName(opts.SpecPath), "-g", generator, "-o", "/out",
                       property + opts.PackageName});
}

// The language word serves the error text only, as in "go.Generate: failed to create output dir".
Status makeOutput(const std::string& lang, const std::string& dir) {
  if (auto st = base::MkdirAll(dir, 0755); !st)
    return Wrapf(st.error(), "{}.Generate: failed to create output dir", lang);
  return Ok();
}

}  // namespace

bool TypeScriptGenerator::Available() const {
  return onPath("openapi-typescript-codegen") || onPath("npx");
}
std::string TypeScriptGenerator::Install() const {
  return "npm install -g openapi-typescript-codegen";
}
Status TypeScriptGenerator::Generate(std::stop_token ctx, const Options& opts) const {
  if (auto st = makeOutput("typescript", opts.OutputDir); !st) return st;
  std::vector<std::string> args = {"--input",      opts.SpecPath, "--output",
                                   opts.OutputDir, "--name",      opts.PackageName};
  if (onPath("openapi-typescript-codegen")) {
    args.insert(args.begin(), "openapi-typescript-codegen");
    return runTool(ctx, args);
  }
  if (onPath("npx")) {
    args.insert(args.begin(), {"npx", std::string(services::kTypeScriptCodegenPackage) + "@" +
                                          std::string(services::kTypeScriptCodegenVersion)});
    return runTool(ctx, args);
  }
  auto st = generateDocker(ctx, opts, "typescript-fetch", "--additional-properties=npmName=");
  if (!st) return Wrap(st.error(), "typescript.generateDocker");
  return Ok();
}

bool PythonGenerator::Available() const { return onPath("openapi-python-client"); }
std::string PythonGenerator::Install() const { return "pip install openapi-python-client"; }
Status PythonGenerator::Generate(std::stop_token ctx, const Options& opts) const {
  if (onPath("openapi-python-client")) {
    // The client refuses an output folder that exists: only its parent.
    std::string parent = base::DirName(opts.OutputDir);
    if (auto st = makeOutput("python", parent); !st) return st;
    return runTool(ctx,
                   {"openapi-python-client", "generate", "--path", opts.SpecPath, "--output-path",
                    opts.OutputDir},
                   parent);
  }
  if (auto st = makeOutput("python", opts.OutputDir); !st) return st;
  return generateDocker(ctx, opts, "python", "--additional-properties=packageName=");
}

bool GoGenerator::Available() const { return onPath("oapi-codegen"); }
std::string GoGenerator::Install() const {
  return "go install github.com/oapi-codegen/oapi-codegen/v2/cmd/oapi-codegen@latest";
}
Status GoGenerator::Generate(std::stop_token ctx, const Options& opts) const {
  if (auto st = makeOutput("go", opts.OutputDir); !st) return st;
  if (!onPath("oapi-codegen"))
    return generateDocker(ctx, opts, "go", "--additional-properties=packageName=");
  auto st = runTool(ctx, {"oapi-codegen", "-package", opts.PackageName, "-generate", "types,client",
                          "-o", base::Join({opts.OutputDir, "client.go"}), opts.SpecPath});
  if (!st) return Wrap(st.error(), "go.generateNative");
  // Written after the native run has succeeded, so a failed run does not reach it. The package
  // name "api" gives the line "module api".
  return base::WriteFile(base::Join({opts.OutputDir, "go.mod"}),
                         "module " + opts.PackageName + "\n\ngo 1.21\n", 0644);
}

bool PHPGenerator::Available() const { return onPath("docker"); }
std::string PHPGenerator::Install() const { return "Docker is required for PHP SDK generation"; }
Status PHPGenerator::Generate(std::stop_token ctx, const Options& opts) const {
  // Checked before makeOutput, so that a missing docker leaves no empty output folder behind.
  if (!onPath("docker")) return Errorf("php.Generate: Docker is required but not available");
  if (auto st = makeOutput("php", opts.OutputDir); !st) return st;
  auto st = generateDocker(ctx, opts, "php", "--additional-properties=invokerPackage=");
  if (!st) return Wrap(st.error(), "php.Generate");
  return Ok();
}

// Takes ownership; g must not be null, as its language is read at once. A second generator for the
// same language replaces and destroys the first, and pointers to it from Get become invalid.
void Registry::Register(std::unique_ptr<Generator> g) {
  std::string lang = g->Language();
  byLang_[lang] = std::move(g);
}

// The registry keeps ownership, so the pointer must not be deleted or outlive its entry.
std::pair<const Generator*, bool> Registry::Get(const std::string& lang) const {
  auto it = byLang_.find(lang);
  if (it == byLang_.end()) return {nullptr, false};
  return {it->second.get(), true};
}

Registry NewRegistry() { return Registry{}; }

}  // namespace nolk::sdk::generators
