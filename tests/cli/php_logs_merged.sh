#!/usr/bin/env bash
# php logs: all logs merged, one service by its exact display name, the
# coloured line format, following until interrupted.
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

expect_output "merged" "TT:TT:TT [FrankenPHP] serving
TT:TT:TT [Vite] [Redis] from redis
TT:TT:TT [Other] thing
TT:TT:TT [Redis] [Redis]glued
TT:TT:TT last without newline
" logs_masked
expect_output "one service" "TT:TT:TT [Redis] from redis
TT:TT:TT [Other] thing
TT:TT:TT [Redis] [Redis]glued
TT:TT:TT last without newline
" logs_masked --service Vite
out=$("$NOLK" php logs --service Vite)
echo "$out" | grep -qE '^[0-9]{2}:[0-9]{2}:[0-9]{2} \[Redis\] from redis$' || fail "clock format: $out"
expect_output "lower-case name" "failed to get logs: service not found: vite
" "$NOLK" php logs --service vite
expect_status 1 "$NOLK" php logs --service vite
expect_output "service without a log" "failed to get logs: no log file available for Horizon
" "$NOLK" php logs --service Horizon

# Following: lines appended later come through; SIGINT ends it with success.
"$NOLK" php logs --follow --service FrankenPHP >"$WORK/follow" 2>&1 &
pid=$!
wait_for "serving" "$WORK/follow"
printf 'request /\n' >>"$app/.nolk/logs/frankenphp.log"
wait_for "request /" "$WORK/follow"
kill -INT "$pid"; wait "$pid"; status=$?
[ "$status" -eq 0 ] || fail "logs --follow exit status $status"
expect_output "followed" "TT:TT:TT serving
TT:TT:TT request /
" mask_clock_file "$WORK/follow"

finish
