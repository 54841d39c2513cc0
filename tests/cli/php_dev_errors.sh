#!/usr/bin/env bash
# php dev failures: not a Laravel project; a service program that is missing
# (the others are started and stopped again); certificates that cannot be made.
source "$(dirname "$0")/common.sh"
source "$(dirname "$0")/php_dev_lib.bash"

mkdir -p "$WORK/plain"
cd "$WORK/plain" || exit 1
expect_output "not a Laravel project" "not a Laravel project (missing artisan or laravel/framework)
" "$NOLK" php dev
expect_status 1 "$NOLK" php dev

app=$WORK/app
laravel_project "$app"
: >"$app/vite.config.js"
fake_service php
# A search path of the fakes alone: no npm, no mkcert.
for p in bash sleep ps tr; do ln -s "$(command -v "$p")" "$BIN/$p"; done
cd "$app" || exit 1
PATH=$BIN "$NOLK" php dev >"$WORK/out" 2>"$WORK/err"; status=$?
[ "$status" -eq 1 ] || fail "exit status $status"
expect_output "stdout before the failure" "PHP: Starting Laravel development environment

Services: Detected services:
  * frankenphp
  * vite

" cat "$WORK/out"
expect_output "start failure" 'failed to start services: failed to start services: [Vite: failed to start Vite: exec: "npm": executable file not found in $PATH]
' cat "$WORK/err"
# FrankenPHP was started (its log was made) and then stopped again.
[ -f "$app/.nolk/logs/frankenphp.log" ] || fail "FrankenPHP was not started"
expect_no_members_left "after the run"
[ -f "$app/.nolk/logs/vite.log" ] && [ ! -s "$app/.nolk/logs/vite.log" ] || fail "empty vite.log expected"

# HTTPS without mkcert: nothing is started.
: >"$BIN/php.log"
PATH=$BIN "$NOLK" php dev --https --no-vite >"$WORK/out" 2>"$WORK/err"; status=$?
[ "$status" -eq 1 ] || fail "https exit status $status"
expect_output "https failure" "failed to start services: failed to setup SSL: mkcert is not installed. Install it with: brew install mkcert (macOS) or see https://github.com/FiloSottile/mkcert
" cat "$WORK/err"
[ ! -s "$BIN/php.log" ] || fail "a service started without certificates"

# A working folder that no longer exists.
mkdir "$WORK/gone"
out=$(cd "$WORK/gone" && rmdir "$WORK/gone" && "$NOLK" php dev 2>&1)
expect_output "gone folder" "failed to get working directory: getwd: no such file or directory" printf '%s' "$out"
for c in logs stop status ssl; do
  out=$(mkdir "$WORK/gone" && cd "$WORK/gone" && rmdir "$WORK/gone" && "$NOLK" php $c 2>&1)
  expect_output "gone folder: $c" "getwd: no such file or directory" printf '%s' "$out"
done

# A bad flag value is the framework's error.
expect_output "bad port" 'Error: invalid value "x" for flag -port: parse error
See '"'"'nolk php dev --help'"'"' for usage
' "$NOLK" php dev --port x

finish
