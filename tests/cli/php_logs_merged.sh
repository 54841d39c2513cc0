#!/usr/bin/env bash
# php logs: all logs merged, one service by its exact display name, the
# coloured line format; with no php dev running it says so and shows the last
# run's logs; following a running php dev ends when it stops or on SIGINT.
source "$(dirname "$0")/common.sh"
source "$(dirname "$0")/php_dev_lib.bash"

mkdir -p "$WORK/plain"
cd "$WORK/plain" || exit 1
expect_output "not a Laravel project" "not a Laravel project
" "$NOLK" php logs

app=$WORK/app
laravel_project "$app"
: >"$app/vite.config.js"
mkdir -p "$app/.nolk/logs" "$app/config"
: >"$app/config/horizon.php"  # detected, but it never ran: no log of its own
printf 'serving\r\n' >"$app/.nolk/logs/frankenphp.log"
printf '[Redis] from redis\n[Other] thing\n[Redis]glued\nlast without newline' >"$app/.nolk/logs/vite.log"
cd "$app" || exit 1
logs_masked() { "$NOLK" php logs "$@" | mask_clock; }
mask_clock_file() { mask_clock <"$1"; }

info="Info: No php dev is running for this project"
expect_output "merged" "$info
TT:TT:TT [FrankenPHP] serving
TT:TT:TT [Vite] [Redis] from redis
TT:TT:TT [Vite] [Other] thing
TT:TT:TT [Vite] [Redis]glued
TT:TT:TT [Vite] last without newline
" logs_masked
expect_output "one service" "$info
TT:TT:TT [Redis] from redis
TT:TT:TT [Other] thing
TT:TT:TT [Redis] [Redis]glued
TT:TT:TT last without newline
" logs_masked --service Vite
out=$("$NOLK" php logs --service Vite)
echo "$out" | grep -qE '^[0-9]{2}:[0-9]{2}:[0-9]{2} \[Redis\] from redis$' || fail "clock format: $out"
expect_stdout "lower-case name" "$info
" "$NOLK" php logs --service vite
err=$("$NOLK" php logs --service vite 2>&1 >/dev/null)
[ "$err" = "failed to get logs: service not found: vite" ] || fail "lower-case name: $err"
expect_status 1 "$NOLK" php logs --service vite
err=$("$NOLK" php logs --service Horizon 2>&1 >/dev/null)
[ "$err" = "failed to get logs: no log file available for Horizon" ] || fail "service without a log: $err"

# Nothing running: --follow shows the last run's log and ends by itself.
"$NOLK" php logs --follow --service FrankenPHP >"$WORK/idle" 2>"$WORK/idle.err"
status=$?
[ "$status" -eq 0 ] || fail "logs --follow with nothing running: exit status $status"
expect_output "idle follow" "$info
TT:TT:TT serving
" mask_clock_file "$WORK/idle"
[ ! -s "$WORK/idle.err" ] || fail "idle follow stderr: $(cat "$WORK/idle.err")"

# Following a running php dev: lines appended later come through, and the
# follow ends with success when that php dev stops.
rm -f "$app/vite.config.js" "$app/config/horizon.php"
fake_service php
start_dev "$WORK/dev"
wait_for "[FrankenPHP] php artisan octane:start" "$WORK/dev"
"$NOLK" php logs --follow --service FrankenPHP >"$WORK/follow" 2>"$WORK/follow.err" &
pid=$!
wait_for "octane:start" "$WORK/follow"
printf 'request /\n' >>"$app/.nolk/logs/frankenphp.log"
wait_for "request /" "$WORK/follow"
kill -TERM "$dev_pid"; wait "$dev_pid"
wait "$pid"; status=$?
[ "$status" -eq 0 ] || fail "logs --follow exit status $status"
expect_output "followed" "TT:TT:TT php artisan octane:start --server=frankenphp --port=8000 --no-interaction
TT:TT:TT request /
" mask_clock_file "$WORK/follow"
[ ! -s "$WORK/follow.err" ] || fail "follow stderr: $(cat "$WORK/follow.err")"

# SIGINT ends a follow of a running php dev with success.
start_dev "$WORK/dev2"
wait_for "[FrankenPHP] php artisan octane:start" "$WORK/dev2"
"$NOLK" php logs --follow >"$WORK/follow2" 2>&1 &
pid=$!
wait_for "octane:start" "$WORK/follow2"
kill -INT "$pid"; wait "$pid"; status=$?
[ "$status" -eq 0 ] || fail "logs --follow (INT) exit status $status"
kill -0 "$dev_pid" 2>/dev/null || fail "php dev ended with the follow"
kill -TERM "$dev_pid"; wait "$dev_pid"

finish
