#!/usr/bin/env bash
# php status: what detection finds, the package manager, the Octane server
# and whether the APP_URL host has certificates.
source "$(dirname "$0")/common.sh"
source "$(dirname "$0")/php_dev_lib.bash"

mkdir -p "$WORK/plain"
cd "$WORK/plain" || exit 1
expect_output "not a Laravel project" "not a Laravel project
" "$NOLK" php status
expect_status 1 "$NOLK" php status

app=$WORK/app
laravel_project "$app"
cd "$app" || exit 1
expect_output "no .env: no certificate line" "Project: Laravel

Detected services:
  * frankenphp

Package manager: npm
" "$NOLK" php status

printf '{"require":{"laravel/framework":"^11.0","laravel/octane":"^2.0"}}\n' >"$app/composer.json"
: >"$app/vite.config.ts" && : >"$app/yarn.lock"
mkdir -p "$app/config" && : >"$app/config/reverb.php"
printf 'APP_NAME=Shop\nAPP_URL=https://shop.test:8443\nCACHE_DRIVER=redis\n' >"$app/.env"
expect_output "certificates not set up" "Project: Shop

Detected services:
  * frankenphp
  * vite
  * reverb
  * redis

Package manager: yarn
Octane server: FrankenPHP
SSL certificates: not setup
" "$NOLK" php status
[ -d "$HOME/.nolk/ssl" ] || fail "asking for certificates creates the folder"

: >"$HOME/.nolk/ssl/shop.test.pem"
expect_contains "SSL certificates: not setup" "$("$NOLK" php status)"
: >"$HOME/.nolk/ssl/shop.test-key.pem"
expect_contains "Octane server: FrankenPHP
SSL certificates: installed" "$("$NOLK" php status)"

# Nothing runs or is started: status reports detection only.
[ ! -d "$app/.nolk/logs" ] || fail "status touched the logs"

finish
