#!/usr/bin/env bash
# Archive plus checksum alone: four artifacts of ~50 MB each (three tar.gz,
# one zip for windows) packed and listed in CHECKSUMS.txt by `nolk build`
# against the same work done with tar czf / zip and sha256sum.
#
# nolk runs through the Task builder with a `task` that does nothing, so the
# only work it does is archiving and checksumming the files already in dist/.
# Two shell baselines: one after the other (what a release script usually
# does) and all four archives at once.
#
#   bench/archive.sh                 # uses build/release/nolk
#   NOLK=build/me/nolk RUNS=5 bench/archive.sh
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
NOLK=$(realpath "${NOLK:-$here/../build/release/nolk}")
RUNS=${RUNS:-5}
SIZE_MB=${SIZE_MB:-50}
for tool in hyperfine tar gzip zip sha256sum python3; do
  command -v "$tool" >/dev/null || { echo "bench/archive.sh: $tool missing" >&2; exit 77; }
done
[ -x "$NOLK" ] || { echo "bench/archive.sh: no nolk binary at $NOLK" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/nolk-bench-archive-XXXXXX")
trap 'rm -rf "$work"' EXIT
proj=$work/app
mkdir -p "$proj/dist" "$work/bin"
printf '#!/bin/sh\nexit 0\n' >"$work/bin/task"
chmod +x "$work/bin/task"

# Artifacts that compress like programs do: real executables and libraries
# of this machine, concatenated, each artifact starting at another offset.
# (head ends the pipe early on purpose, hence no pipefail here.)
(set +o pipefail
  find /usr/bin /usr/lib -type f -size +200k 2>/dev/null | LC_ALL=C sort | head -400 |
    xargs cat 2>/dev/null | head -c $(((SIZE_MB * 4 + 4) * 1048576)) >"$work/pool")
names=(app-linux-amd64 app-linux-arm64 app-darwin-arm64 app-windows-amd64.exe)
for i in "${!names[@]}"; do
  (set +o pipefail
    tail -c +$((i * SIZE_MB * 1048576 + 1)) "$work/pool" | head -c $((SIZE_MB * 1048576)) >"$proj/dist/${names[$i]}")
  chmod +x "$proj/dist/${names[$i]}"
done
rm -f "$work/pool"

cat >"$work/sequential.sh" <<'SH'
set -e
cd dist
tar czf ../app-linux-amd64_linux_amd64.tar.gz app-linux-amd64
tar czf ../app-linux-arm64_linux_arm64.tar.gz app-linux-arm64
tar czf ../app-darwin-arm64_darwin_arm64.tar.gz app-darwin-arm64
rm -f ../app-windows-amd64_windows_amd64.zip
zip -q -j ../app-windows-amd64_windows_amd64.zip app-windows-amd64.exe
cd ..
sha256sum app-linux-amd64_linux_amd64.tar.gz app-linux-arm64_linux_arm64.tar.gz \
  app-darwin-arm64_darwin_arm64.tar.gz app-windows-amd64_windows_amd64.zip | sort >dist/CHECKSUMS.txt
SH
cat >"$work/parallel.sh" <<'SH'
set -e
cd dist
tar czf ../app-linux-amd64_linux_amd64.tar.gz app-linux-amd64 &
tar czf ../app-linux-arm64_linux_arm64.tar.gz app-linux-arm64 &
tar czf ../app-darwin-arm64_darwin_arm64.tar.gz app-darwin-arm64 &
(rm -f ../app-windows-amd64_windows_amd64.zip && zip -q -j ../app-windows-amd64_windows_amd64.zip app-windows-amd64.exe) &
wait
cd ..
sha256sum app-linux-amd64_linux_amd64.tar.gz app-linux-arm64_linux_arm64.tar.gz \
  app-darwin-arm64_darwin_arm64.tar.gz app-windows-amd64_windows_amd64.zip | sort >dist/CHECKSUMS.txt
SH

targets=linux/amd64,linux/arm64,darwin/arm64,windows/amd64
nolk_cmd="PATH=$work/bin:\$PATH $NOLK build --type taskfile --targets $targets --no-sign >/dev/null"

# The outputs must be right before their speed counts.
(cd "$proj" && eval "$nolk_cmd")
(cd "$proj/dist" && sed 's/  /  ..\//' CHECKSUMS.txt | sha256sum -c --quiet -)
[ "$(wc -l <"$proj/dist/CHECKSUMS.txt")" -eq 4 ]

cd "$proj"
hyperfine --warmup 1 --runs "$RUNS" --export-json "$work/result.json" \
  -n nolk "$nolk_cmd" \
  -n "tar/zip + sha256sum" "bash $work/sequential.sh" \
  -n "tar/zip + sha256sum, parallel" "bash $work/parallel.sh"

python3 - "$work/result.json" "$SIZE_MB" <<'PY'
import json, sys
r = {x["command"]: x["mean"] for x in json.load(open(sys.argv[1]))["results"]}
nolk = r["nolk"]
print()
print(f"4 artifacts x {sys.argv[2]} MB, archive + checksum")
for name in ("tar/zip + sha256sum", "tar/zip + sha256sum, parallel"):
    print(f"  {name:32s} {r[name]:.3f} s   ratio shell/nolk {r[name] / nolk:.2f}")
print(f"  {'nolk':32s} {nolk:.3f} s")
PY
