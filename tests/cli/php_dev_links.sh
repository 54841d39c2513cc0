#!/usr/bin/env bash
# php dev never writes through a link planted where its log or lock files
# go: the start fails, and the file the link names is neither changed nor
# created.
source "$(dirname "$0")/common.sh"
source "$(dirname "$0")/php_dev_lib.bash"

app=$WORK/app
laravel_project "$app"
fake_service php
mkdir -p "$app/.nolk/logs"
printf 'keep\n' >"$WORK/victim"
cd "$app" || exit 1

# The log file, for a file that exists and for one that doesn't.
for target in "$WORK/victim" "$WORK/absent"; do
  ln -sfn "$target" "$app/.nolk/logs/frankenphp.log"
  timeout 20 "$NOLK" php dev >"$WORK/out" 2>"$WORK/err"
  status=$?
  [ "$status" -eq 1 ] || fail "log link to $target: exit status $status"
  expect_contains "failed to create log file: open $app/.nolk/logs/frankenphp.log: too many levels of symbolic links" "$(cat "$WORK/err")"
done
[ "$(cat "$WORK/victim")" = keep ] || fail "the linked log's target changed"
[ ! -e "$WORK/absent" ] || fail "the linked log's target was created"
[ ! -e "$BIN/php.log" ] || fail "a service started"
rm "$app/.nolk/logs/frankenphp.log"

# The lock file.
rm -f "$app/.nolk/php-dev.lock"
ln -s "$WORK/absent-lock" "$app/.nolk/php-dev.lock"
timeout 20 "$NOLK" php dev >"$WORK/out" 2>"$WORK/err"
status=$?
[ "$status" -eq 1 ] || fail "lock link: exit status $status"
[ "$(cat "$WORK/err")" = "failed to start services: open $app/.nolk/php-dev.lock: too many levels of symbolic links" ] ||
  fail "lock link: $(cat "$WORK/err")"
[ ! -e "$WORK/absent-lock" ] || fail "the linked lock's target was created"
[ ! -e "$BIN/php.log" ] || fail "a service started"

finish
