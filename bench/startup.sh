#!/usr/bin/env bash
# Start-up time: `nolk --help` and `nolk dev --help` against `git --version`,
# in one hyperfine run. Prints each median and the ratio to git.
set -euo pipefail
nolk=$(realpath "${1:-build/release/nolk}")
command -v hyperfine >/dev/null || { echo "hyperfine missing (scripts/bootstrap installs it)"; exit 1; }
out=$(mktemp -d "${TMPDIR:-/tmp}/nolk-bench-XXXXXX")
trap 'rm -rf "$out"' EXIT
hyperfine -N --warmup 20 --runs 200 --export-json "$out/r.json" \
  "$nolk --help" "$nolk dev --help" "git --version" >/dev/null
python3 - "$out/r.json" <<'PY'
import json, sys
r = json.load(open(sys.argv[1]))["results"]
git = next(x for x in r if x["command"].startswith("git"))["median"]
for x in r:
    print(f'{x["command"]:<40} median {x["median"]*1000:7.2f} ms  ratio to git {x["median"]/git:5.2f}')
PY
