#!/usr/bin/env bash
# php stop: with nothing running it says so; a lock file linked or copied
# from another folder, or held by another program, is not a php dev of this
# project; with a php dev running for the project it makes that run stop its
# services and end; a second php dev for the same project is refused.
source "$(dirname "$0")/common.sh"
source "$(dirname "$0")/php_dev_lib.bash"

mkdir -p "$WORK/plain"
cd "$WORK/plain" || exit 1
none="PHP: Stopping services...
Info: No php dev is running for this project
"
expect_output "nothing running" "$none" "$NOLK" php stop

app=$WORK/app
laravel_project "$app"
mkdir -p "$app/config" && : >"$app/config/horizon.php"
fake_service php
cd "$app" || exit 1
start_dev "$WORK/out"
wait_for "[Horizon] php artisan horizon" "$WORK/out"

expect_output "second php dev" "PHP: Starting Laravel development environment

Services: Detected services:
  * frankenphp
  * horizon

failed to start services: dev server is already running
" "$NOLK" php dev

# Another folder whose lock is the running project's, by hard link or by a
# symbolic link, has no php dev of its own: nothing is signalled.
mkdir -p "$WORK/hard/.nolk" "$WORK/soft/.nolk"
ln "$app/.nolk/php-dev.lock" "$WORK/hard/.nolk/php-dev.lock"
ln -s "$app/.nolk/php-dev.lock" "$WORK/soft/.nolk/php-dev.lock"
cd "$WORK/hard" && expect_output "hard-linked lock" "$none" "$NOLK" php stop
cd "$WORK/soft" && expect_output "linked lock" "$none" "$NOLK" php stop
cd "$app" || exit 1
kill -0 "$dev_pid" 2>/dev/null || fail "php dev was stopped from another folder"

# A lock held by a program other than nolk is not signalled either.
if command -v python3 >/dev/null; then
  mkdir -p "$WORK/other/.nolk"
  (cd "$WORK/other" && exec python3 -c 'import fcntl, time
f = open(".nolk/php-dev.lock", "w"); fcntl.lockf(f, fcntl.LOCK_EX)
print("locked", flush=True); time.sleep(60)') >"$WORK/other.out" 2>&1 &
  holder=$!
  wait_for locked "$WORK/other.out"
  cd "$WORK/other" && expect_output "lock of another program" "$none" "$NOLK" php stop
  cd "$app" || exit 1
  kill -0 "$holder" 2>/dev/null || fail "the other program was signalled"
  kill "$holder"; wait "$holder" 2>/dev/null
fi

expect_output "stop" "PHP: Stopping services...
Done: All services stopped
" "$NOLK" php stop
# php stop returns once the run has let go of the project.
wait_until 20 eval '! kill -0 "$dev_pid" 2>/dev/null' || fail "php dev still running after php stop"
wait "$dev_pid"; status=$?
[ "$status" -eq 0 ] || fail "php dev exit status $status"
expect_contains "PHP: Shutting down...
Done: All services stopped" "$(cat "$WORK/out")"
expect_no_members_left "after the run"

finish
