// php build, php serve and php shell: production images and containers.
#include <iostream>
#include <memory>
#include <stop_token>

#include "base/strings.h"
#include "cmd/php.h"
#include "php/dockerfile.h"
#include "php/images.h"
#include "php/project.h"
#include "base/files.h"
#include "term/palette.h"

namespace nolk::cmd {
namespace {

using term::dimStyle;
using term::successStyle;

// Targets of the flags of `build`, filled by the command line parser. Both build types share this
// one set: the action passes on only the fields its type uses, so `--tag` has no effect on a
// LinuxKit build and `--format` none on a Docker build.
struct PHPBuildFlags {
  std::string type, name, tag, platform, dockerfile, output, format, templateName;
  bool noCache = false;
};

// Targets of the flags of `serve`. A port of 0 and an empty string both mean that the flag was not
// given.
struct PHPServeFlags {
  std::string name, tag, container, envFile;
  int port = 0, httpsPort = 0;
  bool detach = false;
};

// Filled by position from a braced list in the `build` action, so the field order is part of the
// contract: four strings in a row would still compile if two of them were swapped, and a tag would
// end up as the platform.
struct dockerBuildOptions {
  std::string ImageName, Tag, Platform, Dockerfile;
  bool NoCache = false;
};

// Also filled by position in the `build` action: output path, format, template. Keep that order
// when adding a field.
struct linuxKitBuildOptions {
  std::string OutputPath, Format, Template;
};

constexpr const char* kBuildLong =
    "Build a production-ready container image for the PHP project.\n\n"
    "By default, builds a Docker image using FrankenPHP.\n"
    "Use --type linuxkit to build a LinuxKit VM image instead.\n\n"
    "Examples:\n"
    "  nolk php build                           # Build Docker image\n"
    "  nolk php build --name myapp --tag v1.0   # Build with custom name/tag\n"
    "  nolk php build --type linuxkit           # Build LinuxKit image\n"
    "  nolk php build --type linuxkit --format iso  # Build ISO image";

constexpr const char* kServeLong =
    "Run a production PHP container.\n\n"
    "This starts the built Docker image in production mode.\n\n"
    "Examples:\n"
    "  nolk php serve --name myapp              # Run container\n"
    "  nolk php serve --name myapp -d           # Run detached\n"
    "  nolk php serve --name myapp --port 8080  # Custom port";

constexpr const char* kShellLong =
    "Open an interactive shell in a running PHP container.\n\n"
    "Examples:\n"
    "  nolk php shell abc123   # Shell into container by ID\n"
    "  nolk php shell myapp    # Shell into container by name";

// An image name from the application's name: blanks become "-", all lower case.
std::string imageNameFrom(const std::string& appName) {
  // Each blank becomes its own dash, so "My Shop" gives "my-shop" and two blanks in a row give two
  // dashes. Other characters pass through unchanged apart from their case. An empty name stays
  // empty, which both callers have to handle. A name given with `--name` does not come through
  // here.
  return base::ToLower(base::ReplaceAll(appName, " ", "-"));
}

Status runPHPBuildDocker(const std::string& dir, const dockerBuildOptions& opts) {
  if (!php::IsPHPProject(dir)) return Error("not a PHP project (missing composer.json)");
  std::cout << dimStyle.Render("PHP:") << " Building Docker image...\n\n";
  // The detected configuration is only printed here; BuildDocker gets the directory and the
  // options, not this value. A failed detection still ends the command before any build starts.
  auto cfg = php::DetectDockerfileConfig(dir);
  if (!cfg) return Wrap(cfg.error(), "failed to detect project configuration");
  // A bool streamed directly would print as 1 or 0, hence the words.
  auto yesNo = [](bool b) { return b ? "true" : "false"; };
  std::cout << dimStyle.Render("PHP Version:") << " " << cfg->PHPVersion << "\n";
  std::cout << dimStyle.Render("Laravel:") << " " << yesNo(cfg->IsLaravel) << "\n";
  std::cout << dimStyle.Render("Octane:") << " " << yesNo(cfg->HasOctane) << "\n";
  std::cout << dimStyle.Render("Frontend:") << " " << yesNo(cfg->HasAssets) << "\n";
  if (!cfg->PHPExtensions.empty())
    std::cout << dimStyle.Render("Extensions:") << " "
              << base::JoinStrings(cfg->PHPExtensions, ", ") << "\n";
  std::cout << "\n";

  // An explicit name is used exactly as typed. Otherwise the application's name is taken, with
  // "php-app" as the fallback when there is none, so the name is not empty after this block.
  std::string name = opts.ImageName;
  if (name.empty()) {
    name = php::GetLaravelAppName(dir);
    if (name.empty()) name = "php-app";
    name = imageNameFrom(name);
  }
  // The resolved tag is used for the printed image line, the build itself and the closing `docker
  // run` hint, so all three name the same image.
  std::string tag = opts.Tag.empty() ? "latest" : opts.Tag;
  std::cout << dimStyle.Render("Image:") << " " << name << ":" << tag << "\n";
  if (!opts.Platform.empty())
    std::cout << dimStyle.Render("Platform:") << " " << opts.Platform << "\n";
  std::cout << "\n";

  php::DockerBuildOptions build;
  build.ProjectDir = dir;
  build.ImageName = name;
  build.Tag = tag;
  build.Platform = opts.Platform;
  build.Dockerfile = opts.Dockerfile;
  build.NoBuildCache = opts.NoCache;
  // A default-constructed stop_token has no stop source behind it, so the build can't be cancelled
  // through it.
  if (auto st = php::BuildDocker(std::stop_token{}, build); !st)
    return Wrap(st.error(), "build failed");
  std::cout << "\n" << successStyle.Render("Done:") << " Docker image built successfully\n";
  std::cout << dimStyle.Render("Run with:") << " docker run -p 80:80 -p 443:443 " << name << ":"
            << tag << "\n";
  return Ok();
}

Status runPHPBuildLinuxKit(const std::string& dir, const linuxKitBuildOptions& opts) {
  if (!php::IsPHPProject(dir)) return Error("not a PHP project (missing composer.json)");
  std::cout << dimStyle.Render("PHP:") << " Building LinuxKit image...\n\n";
  // Empty means the flag was not given. The format is passed on as typed, without a check or a
  // change of case, so judging an unknown one is left to BuildLinuxKit.
  std::string format = opts.Format.empty() ? "qcow2" : opts.Format;
  std::string templateName = opts.Template.empty() ? "server-php" : opts.Template;
  std::cout << dimStyle.Render("Template:") << " " << templateName << "\n";
  std::cout << dimStyle.Render("Format:") << " " << format << "\n\n";

  php::LinuxKitBuildOptions build;
  build.ProjectDir = dir;
  // Has no default here: without `--output` an empty path is handed on.
  build.OutputPath = opts.OutputPath;
  build.Format = format;
  build.Template = templateName;
  if (auto st = php::BuildLinuxKit(std::stop_token{}, build); !st)
    return Wrap(st.error(), "build failed");
  std::cout << "\n" << successStyle.Render("Done:") << " LinuxKit image built successfully\n";
  return Ok();
}

void addPHPBuildCommand(cli::Command& php) {
  // The flags are registered with addresses inside this object, which are written after this
  // function has returned. The action's copy of the shared pointer keeps the object alive until
  // then; a plain local would leave those addresses dangling.
  auto f = std::make_shared<PHPBuildFlags>();
  auto& cmd = php.AddCommand("build", "Build Docker or LinuxKit image");
  cmd.LongDescription(kBuildLong);
  cmd.StringFlag("type", "Build type: docker (default) or linuxkit", &f->type);
  cmd.StringFlag("name", "Image name (default: project directory name)", &f->name);
  cmd.StringFlag("tag", "Image tag (default: latest)", &f->tag);
  cmd.StringFlag("platform", "Target platform (e.g., linux/amd64, linux/arm64)", &f->platform);
  cmd.StringFlag("dockerfile", "Path to custom Dockerfile", &f->dockerfile);
  cmd.StringFlag("output", "Output path for LinuxKit image", &f->output);
  cmd.StringFlag("format", "LinuxKit output format: qcow2 (default), iso, raw, vmdk", &f->format);
  cmd.StringFlag("template", "LinuxKit template name (default: server-php)", &f->templateName);
  cmd.BoolFlag("no-cache", "Build without cache", &f->noCache);
  cmd.Action([f]() -> Status {
    auto dir = base::WorkingDir();
    if (!dir) return dir.error();
    // The type is compared without regard to case, so "LinuxKit" works too. Every other value,
    // including the empty default, takes the Docker path.
    if (base::ToLower(f->type) == "linuxkit")
      return runPHPBuildLinuxKit(*dir, {f->output, f->format, f->templateName});
    // The braced lists here and above must follow the field order of the two option structs.
    return runPHPBuildDocker(*dir, {f->name, f->tag, f->platform, f->dockerfile, f->noCache});
  });
}

void addPHPServeCommand(cli::Command& php) {
  auto f = std::make_shared<PHPServeFlags>();
  auto& cmd = php.AddCommand("serve", "Run production container");
  cmd.LongDescription(kServeLong);
  cmd.StringFlag("name", "Docker image name (required)", &f->name);
  cmd.StringFlag("tag", "Image tag (default: latest)", &f->tag);
  cmd.StringFlag("container", "Container name", &f->container);
  cmd.IntFlag("port", "HTTP port (default: 80)", &f->port);
  cmd.IntFlag("https-port", "HTTPS port (default: 443)", &f->httpsPort);
  cmd.BoolFlag("d", "Run in detached mode", &f->detach);
  cmd.StringFlag("env-file", "Path to environment file", &f->envFile);
  cmd.Action([f]() -> Status {
    std::string name = f->name;
    if (name.empty()) {
      // Falls back to the same derived name that `build` uses, so an image built without `--name`
      // is found again when the application has a name. There is no "php-app" fallback here: with
      // no application name, the user has to pass the name. A failure to get the working directory
      // is not reported by itself, but ends in the same "--name is required" error.
      if (auto dir = base::WorkingDir()) name = imageNameFrom(php::GetLaravelAppName(*dir));
    }
    if (name.empty()) return Error("--name is required: specify the Docker image name");
    // These three resolved values serve only the lines printed below. A port of zero or less is
    // shown as the default, 80 or 443.
    std::string tag = f->tag.empty() ? "latest" : f->tag;
    int port = f->port > 0 ? f->port : 80;
    int httpsPort = f->httpsPort > 0 ? f->httpsPort : 443;
    std::cout << dimStyle.Render("PHP:") << " Running production container...\n\n";
    std::cout << dimStyle.Render("Image:") << " " << name << ":" << tag << "\n";
    std::cout << dimStyle.Render("Ports:") << " http://localhost:" << port
              << ", https://localhost:" << httpsPort << "\n\n";

    php::ServeOptions opts;
    opts.ImageName = name;
    // The tag and both ports go in as the raw flag values, so an unset tag arrives as an empty
    // string and an unset port as 0. ServeProduction has to resolve them itself, and the defaults
    // printed above must be kept in step with the ones it uses.
    opts.Tag = f->tag;
    opts.ContainerName = f->container;
    opts.Port = f->port;
    opts.HTTPSPort = f->httpsPort;
    opts.Detach = f->detach;
    opts.EnvFile = f->envFile;
    if (auto st = php::ServeProduction(std::stop_token{}, opts); !st)
      return Wrap(st.error(), "failed to start container");
    // Left out for a detached run, where the return of the call does not mean that the container
    // has ended.
    if (!f->detach) std::cout << "\n" << dimStyle.Render("PHP:") << " Container stopped\n";
    return Ok();
  });
}

void addPHPShellCommand(cli::Command& php) {
  auto& cmd = php.AddCommand("shell", "Open shell in running container");
  cmd.LongDescription(kShellLong);
  // Captures the command itself, because the arguments are known only when the action runs. The
  // command object must therefore stay at the same address for as long as the action can be
  // called.
  cmd.Action([&cmd]() -> Status {
    // Only the first argument is used; further ones are ignored.
    if (cmd.Args().empty()) return Error("container ID or name is required");
    const std::string& id = cmd.Args()[0];
    std::cout << dimStyle.Render("PHP:") << " Opening shell in container " << id << "...\n";
    if (auto st = php::Shell(std::stop_token{}, id); !st)
      return Wrap(st.error(), "failed to open shell");
    return Ok();
  });
}

}  // namespace

void addPHPBuildCommands(cli::Command& php) {
  addPHPBuildCommand(php);
  addPHPServeCommand(php);
  addPHPShellCommand(php);
}

}  // namespace nolk::cmd
