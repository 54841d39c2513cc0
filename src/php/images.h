// Production images of a PHP project and the containers that run them:
// a Docker image from the generated (or a named) Dockerfile, a LinuxKit VM
// image from the built-in "server-php" template, a production container run
// attached or detached, and a shell inside a running container.
//
//   auto st = nolk::php::BuildDocker({}, {.ProjectDir = dir, .Tag = "v1"});
//   if (!st) return nolk::Wrap(st.error(), "build failed");
//
// Each operation runs one docker or linuxkit at a time and waits for it; the
// stop token cancels it. A null Output means nolk's own standard output.
#pragma once

#include <iosfwd>
#include <map>
#include <stop_token>
#include <string>

#include "errors/error.h"

namespace nolk::php {

struct DockerBuildOptions {
  std::string ProjectDir;  // empty: the working folder
  std::string ImageName;   // empty: the folder's base name
  std::string Tag;         // empty: "latest"
  std::string Platform;    // for --platform; empty: none
  std::string Dockerfile;  // empty: generate one
  bool NoBuildCache = false;
  std::map<std::string, std::string> BuildArgs;
  std::ostream* Output = nullptr;
};

struct LinuxKitBuildOptions {
  std::string ProjectDir;
  std::string OutputPath;  // empty: <folder>/dist/<folder base name>
  std::string Format;      // empty: "qcow2"
  std::string Template;    // empty: "server-php"
  std::map<std::string, std::string> Variables;
  std::ostream* Output = nullptr;
};

struct ServeOptions {
  std::string ImageName;  // required
  std::string Tag;        // empty: "latest"
  std::string ContainerName;
  int Port = 0;       // host port for 80; 0: 80
  int HTTPSPort = 0;  // host port for 443; 0: 443
  bool Detach = false;
  std::string EnvFile;
  std::map<std::string, std::string> Volumes;  // host path -> container path
  std::ostream* Output = nullptr;
};

// docker build of the project. A generated Dockerfile.nolk-generated (with
// an ignore file beside it that keeps .env, .git, vendor and node_modules
// out, when the project has no .dockerignore) is made only where no file or
// link has the name, and removed afterwards, also when SIGINT or SIGTERM
// stops the build. Fails with "not a PHP project: %s (missing
// composer.json)", "failed to generate Dockerfile: %w", "failed to write
// Dockerfile: %w" or "docker build failed: %w".
Status BuildDocker(std::stop_token stop, const DockerBuildOptions& opts);
// linuxkit build from a template written to .nolk-linuxkit.yml (made and
// removed as BuildDocker's files are). Fails with "failed to create output directory: %w", the
// lookup error, "failed to get template: %w", "failed to write template: %w"
// or "linuxkit build failed: %w".
Status BuildLinuxKit(std::stop_token stop, const LinuxKitBuildOptions& opts);
// docker run of the image; detached, prints "Container started: <id12>".
Status ServeProduction(std::stop_token stop, const ServeOptions& opts);
// docker exec -it <id> /bin/sh on the terminal, the id resolved from its beginning.
Status Shell(std::stop_token stop, const std::string& container);

namespace internal {
// The one full container id that begins with start.
Result<std::string> resolveDockerContainerID(std::stop_token stop, const std::string& start);
// ${NAME:-default} then ${NAME} filled from the map; never fails.
std::string applyTemplateVariables(const std::string& text,
                                   const std::map<std::string, std::string>& vars);
// The linuxkit program: the search path, /usr/local/bin, /opt/homebrew/bin.
Result<std::string> lookupLinuxKit();
// The text of a built-in LinuxKit template, or "template not found: %s".
Result<std::string> getLinuxKitTemplate(const std::string& name);
}  // namespace internal

}  // namespace nolk::php
