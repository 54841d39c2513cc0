/*
 * Turns a PHP project folder into the text of a Dockerfile in two steps. DetectDockerfileConfig
 * does the disk reading: composer.json gives the PHP version, the extensions and the Laravel and
 * Octane flags, package.json and the lock files the rest. GenerateDockerfileFromConfig then
 * renders that config without touching the project. A missing or malformed composer.json is an
 * error, while an unusable package.json merely means that no frontend stage is written.
 */
#include "php/dockerfile.h"

#include <nlohmann/json.hpp>
#include <set>
#include <string_view>

#include "base/files.h"
#include "base/paths.h"
#include "base/strings.h"
#include "php/json_text.h"
#include "php/project.h"

namespace nolk::php {
namespace {

// The views point at string literals, which live as long as the program; a row made from temporary
// strings would dangle.
struct ExtensionRow {
  std::string_view package;
  std::vector<std::string_view> extensions;
};

// Built once, on the first call. Packages match by exact name, an empty list adds nothing, and the
// order of rows does not matter because the caller collects into a sorted set.
const std::vector<ExtensionRow>& extensionTable() {
  static const std::vector<ExtensionRow> table = {
      {"doctrine/dbal", {"pdo_mysql", "pdo_pgsql"}},
      {"illuminate/database", {"pdo_mysql"}},
      {"laravel/framework",
       {"pdo_mysql", "bcmath", "ctype", "fileinfo", "mbstring", "openssl", "tokenizer", "xml"}},
      {"mongodb/mongodb", {"mongodb"}},
      {"predis/predis", {"redis"}},
      {"phpredis/phpredis", {"redis"}},
      {"laravel/horizon", {"redis", "pcntl"}},
      {"aws/aws-sdk-php", {"curl"}},
      {"intervention/image", {"gd"}},
      {"intervention/image-laravel", {"gd"}},
      {"spatie/image", {"gd"}},
      {"league/flysystem-aws-s3-v3", {"curl"}},
      {"guzzlehttp/guzzle", {"curl"}},
      {"nelmio/cors-bundle", {}},
      {"laravel/reverb", {"pcntl"}},
      {"php-amqplib/php-amqplib", {"sockets"}},
      {"moneyphp/money", {"bcmath", "intl"}},
      {"symfony/intl", {"intl"}},
      {"nesbot/carbon", {"intl"}},
      {"spatie/laravel-medialibrary", {"exif", "gd"}},
  };
  return table;
}

// Extensions the base image always carries; "ext-" requirements of these add nothing.
bool builtIn(std::string_view ext) {
  for (std::string_view b :
       {"json", "ctype", "iconv", "session", "simplexml", "pdo", "xml", "tokenizer"})
    if (ext == b) return true;
  return false;
}

// An absent or null key counts as an empty map, but "require": [] fails with "require: expected an
// object, got array". Entries before a bad one are already in *out by then, so the map is of no
// use after an error.
Status readRequireMap(const nlohmann::ordered_json& doc, const char* key,
                      std::map<std::string, std::string>* out) {
  auto it = doc.find(key);
  if (it == doc.end() || it->is_null()) return Ok();
  if (!it->is_object()) return Errorf("{}: expected an object, got {}", key, it->type_name());
  for (auto& [name, version] : it->items()) {
    if (!version.is_string())
      return Errorf("{}: {}: expected a string, got {}", key, Quote(name), version.type_name());
    (*out)[name] = version.get<std::string>();
  }
  return Ok();
}

// A document that is just null gives an empty ComposerJSON, and a null name counts as absent.
Result<ComposerJSON> parseComposer(const std::string& text) {
  auto doc = ParseJSON(text);
  if (!doc) return doc.error();
  ComposerJSON c;
  if (doc->is_null()) return c;
  if (!doc->is_object()) return Errorf("expected an object, got {}", doc->type_name());
  if (auto it = doc->find("name"); it != doc->end() && !it->is_null()) {
    if (!it->is_string()) return Errorf("name: expected a string, got {}", it->type_name());
    c.Name = it->get<std::string>();
  }
  if (auto st = readRequireMap(*doc, "require", &c.Require); !st) return st.error();
  if (auto st = readRequireMap(*doc, "require-dev", &c.RequireDev); !st) return st.error();
  return c;
}

void line(std::string& out, std::string_view text = {}) {
  out += text;
  out += '\n';
}

}  // namespace

namespace internal {

// Reduces a constraint to major.minor: "~8.2.3" gives "8.2", and "^8" gives "8.0".
std::string extractPHPVersion(const std::string& constraint) {
  std::string v = base::TrimLeft(constraint, "^>=~");
  // Only the first version counts: "^8.1|^8.2" and ">=8.1 <9.0" give 8.1.
  v = v.substr(0, v.find_first_not_of("0123456789."));
  // "8.*" has been cut to "8." at this point. Without the trim, Split would yield an empty second
  // part and the result would end in a dot.
  v = base::TrimRight(v, ".*");
  auto parts = base::Split(v, ".");
  if (parts.size() >= 2) return parts[0] + "." + parts[1];
  if (!parts[0].empty()) return parts[0] + ".0";
  // Reached when no digit leads the constraint, as with "*".
  return "8.3";
}

// Development requirements count too. The sets drop duplicates and sort, so equal input gives an
// equal install line: laravel/horizon, ext-redis and ext-json together give pcntl and redis, as
// json is built in.
std::vector<std::string> detectPHPExtensions(const ComposerJSON& composer) {
  std::set<std::string> names;
  for (auto& [name, _] : composer.Require) names.insert(name);
  for (auto& [name, _] : composer.RequireDev) names.insert(name);
  std::set<std::string> exts;
  for (const auto& name : names) {
    for (const auto& row : extensionTable())
      if (row.package == name)
        for (auto e : row.extensions) exts.emplace(e);
    if (name.starts_with("ext-")) {
      std::string ext = name.substr(4);
      if (!builtIn(ext)) exts.insert(ext);
    }
  }
  return {exts.begin(), exts.end()};
}

bool hasNodeAssets(const std::string& dir) {
  auto text = base::ReadFile(base::Join({dir, "package.json"}));
  if (!text) return false;
  auto doc = ParseJSON(*text);
  if (!doc || !doc->is_object()) return false;
  auto it = doc->find("scripts");
  if (it == doc->end() || !it->is_object()) return false;
  bool build = false;
  for (auto& [name, value] : it->items()) {
    // One script that is not a string spoils the whole file, even after "build" was seen, which is
    // why the loop does not stop at "build".
    if (!value.is_string()) return false;
    if (name == "build") build = true;
  }
  return build;
}

// Unknown managers count as npm. Detection looks for this name and the generated COPY line uses
// it, so both have to get it from here.
std::string packageLockFile(const std::string& manager) {
  if (manager == "bun") return "bun.lockb";
  if (manager == "pnpm") return "pnpm-lock.yaml";
  if (manager == "yarn") return "yarn.lock";
  return "package-lock.json";
}

}  // namespace internal

Result<DockerfileConfig> DetectDockerfileConfig(const std::string& dir) {
  DockerfileConfig cfg;
  auto text = base::ReadFile(base::Join({dir, "composer.json"}));
  if (!text) return Wrap(text.error(), "failed to read composer.json");
  auto composer = parseComposer(*text);
  if (!composer) return Wrap(composer.error(), "failed to parse composer.json");
  // Without a php requirement the config keeps its default version.
  if (auto it = composer->Require.find("php"); it != composer->Require.end())
    cfg.PHPVersion = internal::extractPHPVersion(it->second);
  // Only "require" decides these two flags; the same package under "require-dev" does not set
  // them.
  cfg.IsLaravel = composer->Require.count("laravel/framework") > 0;
  cfg.HasOctane = composer->Require.count("laravel/octane") > 0;
  cfg.PHPExtensions = internal::detectPHPExtensions(*composer);
  cfg.HasAssets = internal::hasNodeAssets(dir);
  if (cfg.HasAssets) {
    // Must be set before the next statement, which picks the lock file by manager.
    cfg.PackageManager = DetectPackageManager(dir);
    cfg.HasPackageLock =
        base::IsFile(base::Join({dir, internal::packageLockFile(cfg.PackageManager)}));
  }
  cfg.HasComposerLock = base::IsFile(base::Join({dir, "composer.lock"}));
  return cfg;
}

std::string GenerateDockerfileFromConfig(const DockerfileConfig& c) {
  std::string out;
  line(out, "# Auto-generated Dockerfile for FrankenPHP");
  line(out, "# Generated by Nolk Framework");
  line(out);

  const std::string& pm = c.PackageManager;
  if (c.HasAssets) {
    line(out, "# Stage 1: Build frontend assets");
    line(out, "FROM node:20-alpine AS frontend");
    line(out);
    line(out, "WORKDIR /app");
    line(out);
    if (pm == "bun") {
      line(out, "RUN npm install -g bun");
      line(out);
    } else if (pm == "pnpm") {
      line(out, "RUN corepack enable && corepack prepare pnpm@latest --activate");
      line(out);
    }
    // Without a lock file there is nothing to copy or to hold the install to.
    std::string tool = pm == "bun" || pm == "pnpm" || pm == "yarn" ? pm : "npm";
    // package.json goes in ahead of the sources, so Docker can reuse the install layer while only
    // application code changes. Both npm ci and --frozen-lockfile hold the install to the lock
    // file.
    if (c.HasPackageLock) {
      line(out, "COPY package.json " + internal::packageLockFile(tool) + " ./");
      line(out, tool == "npm" ? "RUN npm ci" : "RUN " + tool + " install --frozen-lockfile");
    } else {
      line(out, "COPY package.json ./");
      line(out, "RUN " + tool + " install");
    }
    line(out);
    line(out, "COPY . .");
    line(out);
    if (pm == "bun")
      line(out, "RUN bun run build");
    else if (pm == "pnpm")
      line(out, "RUN pnpm run build");
    else if (pm == "yarn")
      line(out, "RUN yarn build");
    else
      line(out, "RUN npm run build");
    line(out);
    line(out, fmt::format("# Stage {}: PHP application", 2));
  }

  // PHPVersion "8.3" with UseAlpine gives the tag "latest-php8.3-alpine".
  std::string tag = "latest-php" + c.PHPVersion + (c.UseAlpine ? "-alpine" : "");
  line(out, fmt::format("FROM {}:{} AS app", c.BaseImage, tag));
  line(out);
  line(out, "WORKDIR /app");
  line(out);

  if (!c.PHPExtensions.empty()) {
    line(out, "# Install PHP extensions");
    line(out, "RUN install-php-extensions " + base::JoinStrings(c.PHPExtensions, " "));
    line(out);
  }

  line(out, "# Copy composer files");
  // COPY fails the build when a named file is missing, so composer.lock is listed only when it was
  // found.
  line(out, c.HasComposerLock ? "COPY composer.json composer.lock ./" : "COPY composer.json ./");
  line(out);
  line(out, "# Install PHP dependencies");
  // Composer scripts may call artisan, which is not in the image until the COPY below; hence
  // --no-scripts here.
  line(out, "RUN composer install --no-dev --no-scripts --optimize-autoloader --no-interaction");
  line(out);
  line(out, "# Copy application code");
  line(out, "COPY . .");
  line(out);
  line(out, "# Run composer scripts");
  // Has to follow the copy: the optimized class map can only list application classes that are
  // present.
  line(out, "RUN composer dump-autoload --optimize");
  line(out);

  // The same flag writes the "frontend" stage above, so --from names a stage that exists. Coming
  // after the full copy, the fresh build replaces any files of the same name from the project.
  if (c.HasAssets) {
    line(out, "# Copy built frontend assets");
    line(out, "COPY --from=frontend /app/public/build public/build");
    line(out);
  }

  if (c.IsLaravel) {
    line(out, "# Laravel setup");
    line(out, "RUN php artisan config:cache \\");
    line(out, "    && php artisan route:cache \\");
    line(out, "    && php artisan view:cache");
    line(out);
    line(out, "# Set permissions for Laravel");
    line(out, "RUN chown -R www-data:www-data storage bootstrap/cache \\");
    line(out, "    && chmod -R 775 storage bootstrap/cache");
    line(out);
  }

  line(out, "# Expose ports");
  line(out, "EXPOSE 80 443");
  line(out);
  line(out, "# Health check");
  line(out, "HEALTHCHECK --interval=30s --timeout=10s --start-period=5s --retries=3 \\");
  // With -f curl fails on HTTP error statuses too, and "exit 1" turns its various exit codes into
  // the one Docker reads as unhealthy.
  line(out, "    CMD curl -f http://localhost/up || exit 1");
  line(out);
  line(out, "# Start FrankenPHP");
  // Both commands use the JSON array form, so no shell stands between Docker's stop signal and the
  // program. Octane is put on port 80, where the health check asks.
  if (c.HasOctane) {
    line(
        out,
        R"(CMD ["php", "artisan", "octane:start", "--server=frankenphp", "--host=0.0.0.0", "--port=80"])");
  } else {
    line(out, R"(CMD ["frankenphp", "run", "--config", "/etc/caddy/Caddyfile"])");
  }
  return out;
}

Result<std::string> GenerateDockerfile(const std::string& dir) {
  auto cfg = DetectDockerfileConfig(dir);
  // Passed on as it is, since detection has already said which step failed.
  if (!cfg) return cfg.error();
  return GenerateDockerfileFromConfig(*cfg);
}

}  // namespace nolk::php
