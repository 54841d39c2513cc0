#!/usr/bin/env bash
# php stop: with nothing running it just reports; with a php dev running for
# the project it makes that run stop its services and end; a second php dev
# for the same project is refused while one runs.
source "$(dirname "$0")/common.sh"
source "$(dirname "$0")/php_dev_lib.bash"

mkdir -p "$WORK/plain"
cd "$WORK/plain" || exit 1
expect_output "nothing running" "PHP: Stopping services...
Done: All services stopped
" "$NOLK" php stop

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

expect_output "stop" "PHP: Stopping services...
Done: All services stopped
" "$NOLK" php stop
# php stop returns once the run has let go of the project.
kill -0 "$dev_pid" 2>/dev/null && sleep 0.5
kill -0 "$dev_pid" 2>/dev/null && fail "php dev still running after php stop"
wait "$dev_pid"; status=$?
[ "$status" -eq 0 ] || fail "php dev exit status $status"
expect_contains "PHP: Shutting down...
Done: All services stopped" "$(cat "$WORK/out")"
sleep 0.2
left=$(live_group_members)
[ -z "$left" ] || fail "processes left: $left"

finish
