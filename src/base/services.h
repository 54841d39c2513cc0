// Addresses and names of outside services, in one place so a fork changes
// them here only.
#pragma once

#include <string_view>

namespace nolk::services {

// A bare host name without scheme or slash; the next constant is the same host with the scheme in
// front. Code that builds a link needs that one, code that compares hosts needs this one.
inline constexpr std::string_view kSourceHost = "github.com";
inline constexpr std::string_view kSourceWeb = "https://github.com";
inline constexpr std::string_view kContainerRegistry = "ghcr.io";
inline constexpr std::string_view kAurHost = "aur.archlinux.org";
inline constexpr std::string_view kNpmRegistryHost = "registry.npmjs.org";
inline constexpr std::string_view kNpmWeb = "https://www.npmjs.com";
// Ends in a slash, unlike the gallery address below, so a path appended to the two must be joined
// differently.
inline constexpr std::string_view kChocolateyPush = "https://push.chocolatey.org/";
inline constexpr std::string_view kChocolateyGallery = "https://community.chocolatey.org";
inline constexpr std::string_view kAgentTaskService = "https://api.brennik.example";
// An import path, not a link: it has no scheme and no closing slash.
inline constexpr std::string_view kPublicApiImportPrefix = "github.com/brennik/nolk/pkg";
inline constexpr std::string_view kCoAuthorMail = "noreply@anthropic.com";

// Generator code that nolk downloads and runs, each at the version it names.
inline constexpr std::string_view kOpenAPIGeneratorImage = "openapitools/openapi-generator-cli";
// Image tags are matched literally, so the leading "v" is part of the value.
inline constexpr std::string_view kOpenAPIGeneratorVersion = "v7.10.0";
inline constexpr std::string_view kTypeScriptCodegenPackage = "openapi-typescript-codegen";
// An npm version, written without the "v" that the image tag above carries.
inline constexpr std::string_view kTypeScriptCodegenVersion = "0.29.0";

inline constexpr std::string_view kInstallGh = "https://cli.github.com";
inline constexpr std::string_view kInstallDocker = "https://docs.docker.com/get-docker/";
inline constexpr std::string_view kInstallBuildx = "https://github.com/docker/buildx";
inline constexpr std::string_view kInstallLinuxKit = "https://github.com/linuxkit/linuxkit";

}  // namespace nolk::services
