#!/usr/bin/env bash
# Start-up time: `nolk --help` and `nolk dev --help` against `git --version`,
# in one hyperfine run (no shell, 20 warm-ups, 300 runs). Prints each median,
# the two ratios to git, and the dynamic linker's relocation counts.
#   bench/startup.sh [path/to/nolk]
set -euo pipefail
nolk=$(realpath "${1:-build/release/nolk}")
command -v hyperfine >/dev/null || { echo "hyperfine missing (scripts/bootstrap installs it)"; exit 1; }
out=$(mktemp -d "${TMPDIR:-/tmp}/nolk-bench-XXXXXX")
trap 'rm -rf "$out"' EXIT
echo "$(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
hyperfine -N --warmup 20 --runs "${BENCH_RUNS:-300}" --export-json "$out/r.json" \
  "$nolk --help" "$nolk dev --help" "git --version" >/dev/null
python3 - "$out/r.json" <<'PY'
import json, sys
r = json.load(open(sys.argv[1]))["results"]
git = next(x for x in r if x["command"].startswith("git"))["median"]
for x in r:
    print(f'{x["command"]:<40} median {x["median"]*1000:7.2f} ms  ratio to git {x["median"]/git:5.2f}')
PY
# What the dynamic linker does before main: libraries mapped, symbols bound.
for cmd in "$nolk --help" "git --version"; do
  libs=$(ldd "$(command -v ${cmd%% *})" | grep -c '=>' || true)
  relocs=$(LD_DEBUG=statistics $cmd 2>&1 >/dev/null | awk '/number of relocations:/ { print $NF; exit }')
  printf '%-40s %2d shared libraries, %5s symbol relocations\n' "$cmd" "$libs" "$relocs"
done
