#!/usr/bin/env bash
# nolk build failures: bad --targets, unknown or capitalised --type, PHP and
# marker-less folders, bad settings, missing Dockerfile or LinuxKit file, a
# compiler failing on one target.
source "$(dirname "$0")/common.sh"
source "$(dirname "$0")/build_lib.bash"

header() { # type binary targets
  printf 'Build: Building project\n  Type:    %s\n  Output:  dist\n  Binary:  %s\n  Targets: %s\n\n' "$1" "$2" "$3"
}
all="linux/amd64, linux/arm64, darwin/amd64, darwin/arm64, windows/amd64"

mkdir -p "$WORK/app" && cd "$WORK/app"
printf 'module example.com/app\n\ngo 1.19\n' >go.mod

# Target texts fail before the header.
expect_output "one-word target" 'invalid target format "linux", expected OS/arch (e.g., linux/amd64)
' "$NOLK" build --targets linux
expect_output "three pieces" 'invalid target format "linux/amd64/v2", expected OS/arch (e.g., linux/amd64)
' "$NOLK" build --targets "linux/amd64, linux/amd64/v2"
expect_output "lone comma" "no valid targets specified
" "$NOLK" build --targets ,
expect_status 1 "$NOLK" build --targets ,

# White space around targets is Unicode white space (no-break, ideographic,
# em space, next line); quoted values escape what does not print and bytes
# that are not UTF-8. Each case checks stdout, then stderr.
target_case() { # desc targets want-stdout want-stderr
  local out err
  out=$("$NOLK" build --type rust --targets "$2" 2>"$WORK/err"; printf x)
  err=$(cat "$WORK/err"; printf x)
  [ "${out%x}" = "$3" ] || { fail "$1 (stdout)"; diff <(printf '%s' "$3") <(printf '%s' "${out%x}") >&2; }
  [ "${err%x}" = "$4" ] || { fail "$1 (stderr)"; diff <(printf '%s' "$4") <(printf '%s' "${err%x}") >&2; }
}
target_case "unicode blanks trimmed" $'linux/amd64\xc2\xa0, \xe3\x80\x80darwin/arm64\xe2\x80\x83,\xc2\x85' \
  "$(header rust app "linux/amd64, darwin/arm64")

" "unsupported project type: rust
"
target_case "lone no-break space" $'\xc2\xa0' "" "no valid targets specified
"
target_case "byte not UTF-8" $'a\xffb' "" 'invalid target format "a\xffb", expected OS/arch (e.g., linux/amd64)
'
target_case "zero-width space" $'x\xe2\x80\x8b' "" 'invalid target format "x\u200b", expected OS/arch (e.g., linux/amd64)
'

# Types are matched exactly; unknown ones fail after the header.
expect_output "capitalised type" "$(header Go app "$all")

unsupported project type: Go
" "$NOLK" build --type Go
expect_output "unknown type" "$(header rust app linux/amd64)

unsupported project type: rust
" "$NOLK" build --type rust --targets linux/amd64
expect_output "node type" "$(header node app linux/amd64)

Node.js builder not yet implemented
" "$NOLK" build --type node --targets linux/amd64

# Settings that do not parse fail before the header.
mkdir -p .nolk
printf 'targets: linux\n' >.nolk/build.yaml
out=$("$NOLK" build 2>&1)
expect_contains "failed to load config: build.LoadConfig: failed to parse config file: " "$out"
expect_not_contains "Build:" "$out"
printf 'project: [unclosed\n' >.nolk/build.yaml
out=$("$NOLK" build 2>&1)
expect_contains "failed to load config: build.LoadConfig: failed to parse config file: " "$out"
rm -rf .nolk

# Only composer.json: the PHP builder is missing, after the header.
mkdir -p "$WORK/shop" && cd "$WORK/shop" && echo '{}' >composer.json
expect_output "php project" "$(header php shop "$all")

PHP builder not yet implemented
" "$NOLK" build
# No markers at all: before any header.
mkdir -p "$WORK/bare" && cd "$WORK/bare"
expect_output "no markers" "no supported project type detected in $WORK/bare
Supported types: go (go.mod), wails (wails.json), node (package.json), php (composer.json)
" "$NOLK" build
[ ! -e dist ] || fail "dist made for a failed build"

# Docker without a Dockerfile and LinuxKit without a description file.
fake_program docker 0
fake_program linuxkit 0
expect_output "no Dockerfile" "$(header docker bare linux/amd64)

Error: Build failed: docker.Build: Dockerfile not found: $WORK/bare/Dockerfile
docker.Build: Dockerfile not found: $WORK/bare/Dockerfile
" "$NOLK" build --type docker --targets linux/amd64
expect_output "no LinuxKit file" "$(header linuxkit bare linux/amd64)

Error: Build failed: linuxkit.Build: no LinuxKit config file found. Specify with --config or create linuxkit.yml
linuxkit.Build: no LinuxKit config file found. Specify with --config or create linuxkit.yml
" "$NOLK" build --type linuxkit --targets linux/amd64
# In CI mode the error alone.
expect_output "no LinuxKit file, ci" "linuxkit.Build: config file not found: nope.yml
" "$NOLK" build --type linuxkit --config nope.yml --ci

# A compiler failing on the second target stops the build there.
if command -v go >/dev/null; then
  go_program "$WORK/broken" && cd "$WORK/broken"
  printf '//go:build windows\n\npackage main\n\nfunc broken( {}\n' >w_windows.go
  out=$("$NOLK" build --targets linux/amd64,windows/amd64,darwin/arm64 2>&1)
  status=$?
  [ "$status" -eq 1 ] || fail "broken build exit status $status"
  expect_contains "Error: Build failed: " "$out"
  expect_contains "windows/amd64" "$out"
  expect_not_contains "Archive:" "$out"
  [ -x dist/linux_amd64/broken ] || fail "the finished target was removed"
  [ ! -e dist/darwin_arm64 ] || fail "built past the failing target"
  [ ! -e dist/CHECKSUMS.txt ] || fail "checksummed a failed build"
fi
finish
