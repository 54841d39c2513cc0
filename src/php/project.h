// Answers about a PHP project folder: is it PHP, Laravel, Laravel on
// FrankenPHP; which development services it needs; which JavaScript package
// manager its lock files name; the application's name and address from .env.
//
//   if (!nolk::php::IsLaravelProject(dir)) return Errorf("not a Laravel project");
//   for (auto& s : nolk::php::DetectServices(dir)) std::cout << s << "\n";
//
// Every answer is read afresh from the files; nothing fails: a missing or
// unreadable file gives the negative or empty answer.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace nolk::php {

// One development service: "frankenphp", "vite", "horizon", "reverb", "redis".
using DetectedService = std::string;

inline constexpr std::string_view kServiceFrankenPHP = "frankenphp";
inline constexpr std::string_view kServiceVite = "vite";
inline constexpr std::string_view kServiceHorizon = "horizon";
inline constexpr std::string_view kServiceReverb = "reverb";
inline constexpr std::string_view kServiceRedis = "redis";

// composer.json exists in the folder.
bool IsPHPProject(const std::string& dir);
// artisan exists and composer.json requires laravel/framework (require or require-dev).
bool IsLaravelProject(const std::string& dir);
// composer.json requires laravel/octane (require only) and config/octane.php,
// when readable, mentions frankenphp.
bool IsFrankenPHPProject(const std::string& dir);
// The services in start order: frankenphp, vite, horizon, reverb, redis.
std::vector<DetectedService> DetectServices(const std::string& dir);
// "bun", "pnpm", "yarn" or "npm" by the first lock file found; "npm" when none.
std::string DetectPackageManager(const std::string& dir);
// APP_NAME / APP_URL of .env with surrounding quotes removed, or "".
std::string GetLaravelAppName(const std::string& dir);
std::string GetLaravelAppURL(const std::string& dir);
// The host of an address: scheme, port and path cut off.
std::string ExtractDomainFromURL(std::string_view url);

}  // namespace nolk::php
