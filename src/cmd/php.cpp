// The php family: the group and its development commands dev, logs, stop,
// status and ssl; the other php commands register through php.h.
#include "cmd/php.h"

#include <memory>
#include <string>

#include "cmd/families.h"

namespace nolk::cmd {
namespace {

struct PHPDevFlags {
  bool noVite = false, noHorizon = false, noReverb = false, noRedis = false;
  bool https = false;
  std::string domain;
  int port = 0;
};

struct PHPLogsFlags {
  bool follow = false;
  std::string service;
};

constexpr const char* kPHPLong =
    "Manage Laravel development environment with FrankenPHP.\n\n"
    "Services orchestrated:\n"
    "  - FrankenPHP/Octane (port 8000, HTTPS on 443)\n"
    "  - Vite dev server (port 5173)\n"
    "  - Laravel Horizon (queue workers)\n"
    "  - Laravel Reverb (WebSocket, port 8080)\n"
    "  - Redis (port 6379)";

constexpr const char* kPHPDevLong =
    "Starts all detected Laravel services.\n\n"
    "Auto-detects:\n"
    "  - Vite (vite.config.js/ts)\n"
    "  - Horizon (config/horizon.php)\n"
    "  - Reverb (config/reverb.php)\n"
    "  - Redis (from .env)";

constexpr const char* kPHPLogsLong =
    "Stream logs from Laravel services.\n\n"
    "Services: frankenphp, vite, horizon, reverb, redis";

void addPHPDevCommand(cli::Command& php) {
  auto flags = std::make_shared<PHPDevFlags>();
  auto& dev = php.AddCommand("dev", "Start Laravel development environment");
  dev.LongDescription(kPHPDevLong);
  dev.BoolFlag("no-vite", "Skip Vite dev server", &flags->noVite);
  dev.BoolFlag("no-horizon", "Skip Laravel Horizon", &flags->noHorizon);
  dev.BoolFlag("no-reverb", "Skip Laravel Reverb", &flags->noReverb);
  dev.BoolFlag("no-redis", "Skip Redis server", &flags->noRedis);
  dev.BoolFlag("https", "Enable HTTPS with mkcert", &flags->https);
  dev.StringFlag("domain", "Domain for SSL certificate (default: from APP_URL or localhost)",
                 &flags->domain);
  dev.IntFlag("port", "FrankenPHP port (default: 8000)", &flags->port);
}

void addPHPLogsCommand(cli::Command& php) {
  auto flags = std::make_shared<PHPLogsFlags>();
  auto& logs = php.AddCommand("logs", "View service logs");
  logs.LongDescription(kPHPLogsLong);
  logs.BoolFlag("follow", "Follow log output", &flags->follow);
  logs.StringFlag("service", "Specific service (default: all)", &flags->service);
}

void addPHPStopCommand(cli::Command& php) { php.AddCommand("stop", "Stop all Laravel services"); }

void addPHPStatusCommand(cli::Command& php) { php.AddCommand("status", "Show service status"); }

void addPHPSSLCommand(cli::Command& php) {
  auto domain = std::make_shared<std::string>();
  auto& ssl = php.AddCommand("ssl", "Setup SSL certificates with mkcert");
  ssl.StringFlag("domain", "Domain for certificate (default: from APP_URL)", domain.get());
}

}  // namespace

void AddPHPCommands(cli::App& app) {
  auto& php = app.Root().AddCommand("php", "Laravel/PHP development tools");
  php.LongDescription(kPHPLong);
  addPHPDevCommand(php);
  addPHPLogsCommand(php);
  addPHPStopCommand(php);
  addPHPStatusCommand(php);
  addPHPSSLCommand(php);
}

}  // namespace nolk::cmd
