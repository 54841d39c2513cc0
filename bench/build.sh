#!/usr/bin/env bash
# A whole project build: a stdlib-only Go program cross-compiled for the
# five default targets, archived (tar.gz, zip for windows) and checksummed
# into CHECKSUMS.txt by `nolk build`, against a shell script that runs the
# same five `go build` commands, tar czf / zip and sha256sum. The Go build
# cache is warm for both (one untimed build first).
#
# Archive plus checksum alone, on larger artifacts, is bench/archive.sh.
#
#   bench/build.sh                  # uses build/release/nolk
#   NOLK=build/me/nolk RUNS=5 bench/build.sh
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
NOLK=$(realpath "${NOLK:-$here/../build/release/nolk}")
RUNS=${RUNS:-10}
for tool in hyperfine go tar gzip zip sha256sum python3; do
  command -v "$tool" >/dev/null || { echo "bench/build.sh: $tool missing" >&2; exit 77; }
done
[ -x "$NOLK" ] || { echo "bench/build.sh: no nolk binary at $NOLK" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/nolk-bench-build-XXXXXX")
trap 'rm -rf "$work"' EXIT
proj=$work/app
mkdir -p "$proj"
printf 'module example.com/app\n\ngo 1.19\n' >"$proj/go.mod"
cat >"$proj/main.go" <<'GO'
package main

import (
	"encoding/json"
	"fmt"
	"net/http"
	"os"
)

func main() {
	if len(os.Args) > 1 {
		resp, err := http.Get(os.Args[1])
		if err == nil {
			resp.Body.Close()
		}
	}
	b, _ := json.Marshal(map[string]string{"hello": "world"})
	fmt.Println(string(b))
}
GO

# What nolk's Go builder and archive step do, written out by hand.
cat >"$work/shell.sh" <<'SH'
set -e
rm -rf dist
for t in linux/amd64 linux/arm64 darwin/amd64 darwin/arm64 windows/amd64; do
  os=${t%/*} arch=${t#*/} ext=
  [ "$os" = windows ] && ext=.exe
  mkdir -p "dist/${os}_${arch}"
  GOOS=$os GOARCH=$arch CGO_ENABLED=0 go build -trimpath -ldflags "-s -w" -o "dist/${os}_${arch}/app$ext" .
done
cd dist
for t in linux_amd64 linux_arm64 darwin_amd64 darwin_arm64; do
  tar czf "app_$t.tar.gz" -C "$t" app
done
zip -q -j app_windows_amd64.zip windows_amd64/app.exe
sha256sum app_*.tar.gz app_windows_amd64.zip | sort >CHECKSUMS.txt
SH
nolk_cmd="rm -rf dist && $NOLK build --no-sign >/dev/null"

cd "$proj"
# Warm the build cache and check the outputs before timing them.
eval "$nolk_cmd"
(cd dist && sha256sum -c --quiet CHECKSUMS.txt)
[ "$(wc -l <dist/CHECKSUMS.txt)" -eq 5 ]
bash "$work/shell.sh"
(cd dist && sha256sum -c --quiet CHECKSUMS.txt)

hyperfine --warmup 1 --runs "$RUNS" --export-json "$work/result.json" \
  -n nolk "$nolk_cmd" \
  -n "go build + tar/zip + sha256sum" "bash $work/shell.sh"

python3 - "$work/result.json" <<'PY'
import json, sys
r = {x["command"]: x for x in json.load(open(sys.argv[1]))["results"]}
nolk = r["nolk"]["mean"]
shell = r["go build + tar/zip + sha256sum"]["mean"]
print()
print("5 targets: build + archive + checksum (warm Go cache)")
print(f"  {'nolk':34s} {nolk:.3f} s")
print(f"  {'go build + tar/zip + sha256sum':34s} {shell:.3f} s   ratio shell/nolk {shell / nolk:.2f}")
PY
