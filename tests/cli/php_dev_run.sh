#!/usr/bin/env bash
# php dev: detection list, started services, addresses, merged coloured log,
# shutdown on SIGINT, SIGTERM or SIGHUP in reverse order, a second signal
# that cuts the stop short, and no process left behind.
source "$(dirname "$0")/common.sh"
source "$(dirname "$0")/php_dev_lib.bash"

app=$WORK/app
laravel_project "$app"
: >"$app/vite.config.js"
mkdir -p "$app/config" && : >"$app/config/horizon.php"
printf 'APP_NAME="Demo Shop"\n' >"$app/.env"
fake_service php
fake_service npm

cd "$app" || exit 1
start_dev "$WORK/out" --no-vite
wait_for "[FrankenPHP] php artisan octane:start" "$WORK/out"
wait_for "[Horizon] php artisan horizon" "$WORK/out"
kill -INT "$dev_pid"
wait "$dev_pid"; status=$?
[ "$status" -eq 0 ] || fail "php dev exit status $status"

# --no-vite: vite is listed as detected, but not started and no Vite: line.
expected="PHP: Starting Demo Shop development environment

Services: Detected services:
  * frankenphp
  * vite
  * horizon

Running: Services started:
  FrankenPHP: running (port 8000) [pid N]
  Horizon: running [pid N]

App URL: http://localhost:8000

Press Ctrl+C to stop all services

LOG
LOG

PHP: Shutting down...
Done: All services stopped
"
actual=$(mask_pids <"$WORK/out" | sed -E 's/^[0-9]{2}:[0-9]{2}:[0-9]{2} \[(FrankenPHP|Horizon)\] .*/LOG/'; printf x)
actual=${actual%x}
[ "$actual" = "$expected" ] || { fail "php dev output"; diff <(printf '%s' "$expected") <(printf '%s' "$actual") >&2; }
grep -qE '^[0-9]{2}:[0-9]{2}:[0-9]{2} \[FrankenPHP\] php artisan octane:start --server=frankenphp --port=8000 --no-interaction$' "$WORK/out" ||
  fail "FrankenPHP log line"
grep -qE '^[0-9]{2}:[0-9]{2}:[0-9]{2} \[Horizon\] php artisan horizon$' "$WORK/out" || fail "Horizon log line"
[ ! -e "$BIN/npm.log" ] || fail "npm ran despite --no-vite"
# Horizon was asked to finish before its group was stopped.
grep -qx "horizon:terminate" "$BIN/php.log" || fail "no horizon:terminate"
# The logs stay behind, one per started service.
[ -f "$app/.nolk/logs/frankenphp.log" ] && [ -f "$app/.nolk/logs/horizon.log" ] || fail "log files"
[ ! -e "$app/.nolk/logs/vite.log" ] || fail "vite.log without a Vite service"
expect_no_members_left "after the run"

# SIGTERM ends it the same way; Vite now runs and its address is shown.
: >"$WORK/groups"
start_dev "$WORK/out2"
wait_for "[Vite] npm run dev" "$WORK/out2"
wait_for "[Horizon] php artisan horizon" "$WORK/out2"
kill -TERM "$dev_pid"
wait "$dev_pid"; status=$?
[ "$status" -eq 0 ] || fail "php dev (TERM) exit status $status"
out2=$(cat "$WORK/out2")
expect_contains "  Vite: running (port 5173) [pid" "$out2"
expect_contains "App URL: http://localhost:8000
Vite: http://localhost:5173
" "$out2"
expect_contains "PHP: Shutting down...
Done: All services stopped" "$out2"
expect_no_members_left "after SIGTERM"

# SIGHUP (the terminal closed) stops the stack the same way.
: >"$WORK/groups"
start_dev "$WORK/out3" --no-vite
wait_for "[Horizon] php artisan horizon" "$WORK/out3"
kill -HUP "$dev_pid"
wait "$dev_pid"; status=$?
[ "$status" -eq 0 ] || fail "php dev (HUP) exit status $status"
expect_contains "PHP: Shutting down...
Done: All services stopped" "$(cat "$WORK/out3")"
expect_no_members_left "after SIGHUP"

# A horizon:terminate that hangs holds the stop; a second SIGINT ends it at once.
cat >"$BIN/php" <<FAKE
#!/usr/bin/env bash
case "\$*" in *horizon:terminate*) echo \$\$ >"$WORK/helper.pid"; exec sleep 30 ;; esac
echo "php \$*"
exec sleep 30
FAKE
chmod +x "$BIN/php"
start_dev "$WORK/out4" --no-vite
wait_for "[Horizon] php artisan horizon" "$WORK/out4"
kill -INT "$dev_pid"
wait_for "" "$WORK/helper.pid"
start=$(date +%s%N)
kill -INT "$dev_pid"
wait "$dev_pid"; status=$?
took=$((($(date +%s%N) - start) / 1000000))
[ "$status" -eq 0 ] || fail "php dev (second INT) exit status $status"
[ "$took" -lt 2000 ] || fail "the second SIGINT took ${took} ms to end php dev"
expect_contains "Done: All services stopped" "$(cat "$WORK/out4")"
helper=$(cat "$WORK/helper.pid")
kill -0 "$helper" 2>/dev/null && fail "the hanging helper was left running"

finish
