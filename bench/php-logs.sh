#!/usr/bin/env bash
# Merged-log delay of `nolk php dev`: five services (FrankenPHP, Vite,
# Horizon, Reverb, Redis, all stand-ins) each write a line at random
# intervals of 10 to 200 ms, stamped with the time of writing; a reader of
# php dev's output stamps each line as it arrives. Prints the median and
# the 90th percentile of the delay over all lines. (A delay, not a run
# time, so this measures itself rather than through hyperfine.)
#
#   bench/php-logs.sh                 # uses build/release/nolk
#   NOLK=build/me/nolk LINES=200 bench/php-logs.sh
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
NOLK=$(realpath "${NOLK:-$here/../build/release/nolk}")
LINES=${LINES:-100}  # per service
command -v python3 >/dev/null || { echo "bench/php-logs.sh: python3 missing" >&2; exit 77; }
[ -x "$NOLK" ] || { echo "bench/php-logs.sh: no nolk binary at $NOLK" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/nolk-bench-logs-XXXXXX")
trap 'rm -rf "$work"' EXIT
app=$work/app bin=$work/bin
mkdir -p "$app/config" "$bin"
: >"$app/artisan"
printf '{"require":{"laravel/framework":"^11.0"}}\n' >"$app/composer.json"
: >"$app/vite.config.js" && : >"$app/config/horizon.php" && : >"$app/config/reverb.php"
printf 'CACHE_DRIVER=redis\n' >"$app/.env"

# Every service program: LINES stamped lines at random intervals, then idle.
cat >"$work/service.py" <<PY
import random, sys, time
if any(a in ("horizon:terminate", "shutdown") for a in sys.argv): sys.exit(0)
for seq in range($LINES):
    time.sleep(random.uniform(0.01, 0.2))
    print(f"stamp {seq} {time.time_ns()}", flush=True)
while True: time.sleep(1)
PY
for name in php npm redis-server redis-cli; do
  printf '#!/bin/sh\nexec python3 %s "$@"\n' "$work/service.py" >"$bin/$name"
  chmod +x "$bin/$name"
done

cat >"$work/reader.py" <<'PY'
import os, re, signal, statistics, subprocess, sys, time
nolk, services, lines = sys.argv[1], 5, int(sys.argv[2])
p = subprocess.Popen([nolk, "php", "dev"], stdout=subprocess.PIPE, text=True)
pat = re.compile(r"\[(\w+)\] stamp \d+ (\d+)$")
delays, seen = [], set()
for line in p.stdout:
    now = time.time_ns()
    m = pat.search(line.rstrip("\n"))
    if not m:
        continue
    seen.add(m.group(1))
    delays.append((now - int(m.group(2))) / 1e6)
    if len(delays) >= services * lines:
        break
p.send_signal(signal.SIGINT)
p.stdout.read()
p.wait()
delays.sort()
p90 = delays[int(0.9 * (len(delays) - 1))]
print(f"services: {len(seen)} ({', '.join(sorted(seen))}), lines: {len(delays)}")
print(f"delay median: {statistics.median(delays):.1f} ms, p90: {p90:.1f} ms, max: {delays[-1]:.1f} ms")
PY
cd "$app"
PATH="$bin:$PATH" NO_COLOR=1 python3 "$work/reader.py" "$NOLK" "$LINES"
