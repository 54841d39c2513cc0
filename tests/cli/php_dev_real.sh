#!/usr/bin/env bash
# php dev with the real stack: artisan is a PHP script whose octane:start
# serves with `php -S` as a grandchild, Vite is `npm run dev` running node,
# Redis is redis-server on the port php dev gives it. Every descendant
# carries a marker in its environment and the run sits under a subreaper;
# SIGTERM, SIGINT, a second SIGINT and SIGHUP each leave no live process and
# every port free. Runs in a network namespace of its own when it can make
# one (ports of its own), else skips when a port it needs is taken.
if [ -z "${NOLK_NETNS:-}" ] && command -v unshare >/dev/null && command -v ip >/dev/null &&
  unshare -n ip link set lo up 2>/dev/null; then
  exec unshare -n env NOLK_NETNS=1 bash -c 'ip link set lo up && exec bash "$0"' "$0"
fi
source "$(dirname "$0")/common.sh"
source "$(dirname "$0")/php_dev_lib.bash"
for p in php redis-server redis-cli node; do require "$p"; done
[ -x "${NOLK_SUBREAPER:-}" ] || { echo "skipped: no subreaper helper"; exit 77; }

port_open() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
for port in 8000 5173 6379; do
  port_open "$port" && { echo "skipped: port $port is taken"; exit 77; }
done

app=$WORK/app
laravel_project "$app"
cat >"$app/artisan" <<'PHP'
<?php
// A stand-in for Laravel's artisan with the commands php dev runs.
$cmd = $argv[1] ?? '';
file_put_contents(__DIR__ . '/artisan.calls', "$cmd\n", FILE_APPEND);
if ($cmd === 'octane:start') {
    $port = 8000;
    foreach ($argv as $a) {
        if (str_starts_with($a, '--port=')) $port = (int) substr($a, 7);
    }
    $server = proc_open([PHP_BINARY, '-S', "127.0.0.1:$port", '-t', __DIR__ . '/public'], [], $pipes);
    echo "octane serving on $port\n";
    while (proc_get_status($server)['running']) usleep(100000);
    exit(1);
}
if ($cmd === 'horizon') {
    echo "horizon working\n";
    while (true) sleep(1);
}
if ($cmd === 'horizon:terminate') {
    echo "horizon terminated\n";
    exit(0);
}
fwrite(STDERR, "unknown command $cmd\n");
exit(1);
PHP
mkdir -p "$app/public" "$app/config"
printf '<?php echo "hello from php";\n' >"$app/public/index.php"
: >"$app/config/horizon.php"
: >"$app/vite.config.js"
printf 'CACHE_DRIVER=redis\n' >"$app/.env"
cat >"$app/package.json" <<'JSON'
{"name": "app", "private": true, "scripts": {"dev": "node dev.js"}}
JSON
cat >"$app/dev.js" <<'JS'
require('http').createServer((req, res) => res.end('vite')).listen(5173, '127.0.0.1',
  () => console.log('vite dev server ready'));
JS
# The real npm when the host has it, else one that runs the dev script's node.
if PATH=$HOST_PATH command -v npm >/dev/null; then
  require npm
else
  printf '#!/bin/sh\n[ "$1 $2" = "run dev" ] && exec node dev.js\nexit 1\n' >"$BIN/npm"
  chmod +x "$BIN/npm"
fi

mark=nolk-real-$$
# Processes that carry the marker and are not zombies.
marked_live() {
  local f pid state
  for f in $(grep -lzx "NOLK_MARK=$mark" /proc/[0-9]*/environ 2>/dev/null); do
    pid=${f#/proc/}; pid=${pid%/environ}
    state=$(sed -E 's/^.*\) ([A-Z]).*$/\1/' "/proc/$pid/stat" 2>/dev/null) || continue
    [ "$state" = Z ] || echo "$pid"
  done
}

cd "$app" || exit 1
run() { # run NAME SIGNAL...: start php dev, wait until all is up, send the signals in turn
  local name=$1; shift
  local out=$WORK/$name.out
  NOLK_MARK=$mark "$NOLK_SUBREAPER" "$NOLK" php dev >"$out" 2>"$WORK/$name.err" &
  local pid=$!
  wait_for "[FrankenPHP] octane serving on 8000" "$out" 20 || return
  wait_for "[Vite] vite dev server ready" "$out" 20 || return
  wait_for "[Horizon] horizon working" "$out" 20 || return
  wait_for "Ready to accept connections" "$out" 20 || return
  [ "$(curl -s http://127.0.0.1:8000/)" = "hello from php" ] || fail "$name: php -S did not answer"
  [ "$(curl -s http://127.0.0.1:5173/)" = vite ] || fail "$name: node did not answer"
  [ "$(redis-cli -p 6379 ping)" = PONG ] || fail "$name: redis did not answer"
  [ -n "$(marked_live)" ] || fail "$name: the marker finds no process"
  local first=1 sig
  for sig in "$@"; do
    [ "$first" = 1 ] || wait_for "Shutting down..." "$out"
    first=0
    kill "-$sig" "$pid"
  done
  wait "$pid"; local status=$?
  [ "$status" -eq 0 ] || fail "$name: exit status $status"
  expect_contains "PHP: Shutting down...
Done: All services stopped" "$(cat "$out")"
  local left
  left=$(marked_live)
  [ -z "$left" ] || { fail "$name: processes left: $left"; ps -o pid,pgid,stat,args -p "$(echo $left | tr ' ' ',')" >&2; }
  for port in 8000 5173 6379; do
    port_open "$port" && fail "$name: port $port still open"
  done
}

run term TERM
run int INT
run int-twice INT INT
run hup HUP
# Each stop asked Horizon to finish (a second SIGINT may cut that short).
[ "$(grep -cx horizon:terminate "$app/artisan.calls")" -ge 3 ] || fail "horizon:terminate did not run at each stop"

finish
