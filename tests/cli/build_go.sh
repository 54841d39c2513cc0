#!/usr/bin/env bash
# nolk build in a real Go project: five targets cross-compiled, archived and
# checksummed; --ci JSON; --targets parsing; --archive/--checksum off.
source "$(dirname "$0")/common.sh"
source "$(dirname "$0")/build_lib.bash"
require go
require tar
require unzip
require sha256sum

go_program "$WORK/hello"
cd "$WORK/hello"

out=$("$NOLK" build 2>&1)
status=$?
[ "$status" -eq 0 ] || fail "build exit status $status"
expect_output "default build report" "Build: Building project
  Type:    go
  Output:  dist
  Binary:  hello
  Targets: linux/amd64, linux/arm64, darwin/amd64, darwin/arm64, windows/amd64

Success: Built 5 artifact(s)

  ✓ dist/linux_amd64/hello (linux/amd64)
  ✓ dist/linux_arm64/hello (linux/arm64)
  ✓ dist/darwin_amd64/hello (darwin/amd64)
  ✓ dist/darwin_arm64/hello (darwin/arm64)
  ✓ dist/windows_amd64/hello.exe (windows/amd64)

Sign: Signing binaries...

Archive: Creating archives...
  ✓ dist/hello_linux_amd64.tar.gz (linux/amd64)
  ✓ dist/hello_linux_arm64.tar.gz (linux/arm64)
  ✓ dist/hello_darwin_amd64.tar.gz (darwin/amd64)
  ✓ dist/hello_darwin_arm64.tar.gz (darwin/arm64)
  ✓ dist/hello_windows_amd64.zip (windows/amd64)

Checksum: Computing checksums...
  ✓ dist/hello_linux_amd64.tar.gz
    <sum>
  ✓ dist/hello_linux_arm64.tar.gz
    <sum>
  ✓ dist/hello_darwin_amd64.tar.gz
    <sum>
  ✓ dist/hello_darwin_arm64.tar.gz
    <sum>
  ✓ dist/hello_windows_amd64.zip
    <sum>
  ✓ dist/CHECKSUMS.txt
" printf '%s\n' "$(printf '%s' "$out" | sums)"

# Runnable formats for each target.
[ "$(magic dist/linux_amd64/hello)" = 7f454c46 ] || fail "linux/amd64 is not ELF"
[ "$(magic dist/linux_arm64/hello)" = 7f454c46 ] || fail "linux/arm64 is not ELF"
[ "$(magic dist/darwin_amd64/hello)" = cffaedfe ] || fail "darwin/amd64 is not Mach-O"
[ "$(magic dist/darwin_arm64/hello)" = cffaedfe ] || fail "darwin/arm64 is not Mach-O"
[ "$(magic dist/windows_amd64/hello.exe 2)" = 4d5a ] || fail "windows/amd64 is not PE"
[ "$(head -c 20 dist/linux_amd64/hello | od -An -tx1 -j18 -N2 | tr -d ' ')" = 3e00 ] || fail "linux/amd64 is not x86-64"
[ "$(dist/linux_amd64/hello)" = hello ] || fail "the linux/amd64 binary does not run"

# One entry per archive, under the binary's name.
expect_output "tar entry" "hello
" tar tzf dist/hello_darwin_arm64.tar.gz
unzip -Z1 dist/hello_windows_amd64.zip >"$WORK/zip.txt" 2>&1
expect_output "zip entry" "hello.exe
" cat "$WORK/zip.txt"
mkdir -p "$WORK/x" && tar xzf dist/hello_linux_amd64.tar.gz -C "$WORK/x"
[ -x "$WORK/x/hello" ] || fail "unpacked binary lost its execute bit"
cmp -s "$WORK/x/hello" dist/linux_amd64/hello || fail "unpacked binary differs"

# The list checks with sha256sum and names the five archives.
[ "$(wc -l <dist/CHECKSUMS.txt)" -eq 5 ] || fail "CHECKSUMS.txt does not have five lines"
(cd dist && sha256sum --quiet -c CHECKSUMS.txt) || fail "sha256sum -c rejects CHECKSUMS.txt"
expect_output "list names" "hello_darwin_amd64.tar.gz
hello_darwin_arm64.tar.gz
hello_linux_amd64.tar.gz
hello_linux_arm64.tar.gz
hello_windows_amd64.zip
" sh -c "cut -c67- dist/CHECKSUMS.txt | sort"
[ ! -e dist/CHECKSUMS.txt.asc ] || fail "signed without a key"

# --ci: only the JSON list of the checksummed archives.
rm -rf dist
expect_stdout "ci JSON" '[
  {
    "Path": "dist/hello_linux_amd64.tar.gz",
    "OS": "linux",
    "Arch": "amd64",
    "Checksum": "<sum>"
  },
  {
    "Path": "dist/hello_windows_amd64.zip",
    "OS": "windows",
    "Arch": "amd64",
    "Checksum": "<sum>"
  }
]
' sh -c "\"$NOLK\" build --ci --targets linux/amd64,windows/amd64 | sed -E 's/[0-9a-f]{64}/<sum>/g'"
sum=$(grep hello_linux_amd64 dist/CHECKSUMS.txt | cut -c1-64)
json=$("$NOLK" build --ci --targets linux/amd64)
expect_contains "\"Checksum\": \"$(sha256sum dist/hello_linux_amd64.tar.gz | cut -c1-64)\"" "$json"

# Blanks around the pairs and an empty piece: just the named pairs.
# --archive=false checksums the raw binaries.
rm -rf dist
expect_output "targets with blanks, no archives" "Build: Building project
  Type:    go
  Output:  dist
  Binary:  hello
  Targets: linux/amd64, windows/amd64

Success: Built 2 artifact(s)

  ✓ dist/linux_amd64/hello (linux/amd64)
  ✓ dist/windows_amd64/hello.exe (windows/amd64)

Sign: Signing binaries...

Checksum: Computing checksums...
  ✓ dist/linux_amd64/hello
    <sum>
  ✓ dist/windows_amd64/hello.exe
    <sum>
  ✓ dist/CHECKSUMS.txt
" sh -c "\"$NOLK\" build --targets ' linux/amd64 , ,windows/amd64 ' --archive=false | sed -E 's/[0-9a-f]{64}/<sum>/g'"
expect_output "raw binaries listed" "hello
hello.exe
" sh -c "cut -c67- dist/CHECKSUMS.txt | sort"
[ -z "$(ls dist/*.tar.gz dist/*.zip 2>/dev/null)" ] || fail "archives made with --archive=false"

# Neither archives nor checksums; --no-sign wins over --notarize.
rm -rf dist
expect_output "build only" "Build: Building project
  Type:    go
  Output:  dist
  Binary:  hello
  Targets: darwin/arm64

Success: Built 1 artifact(s)

  ✓ dist/darwin_arm64/hello (darwin/arm64)
" "$NOLK" build --targets darwin/arm64 --archive=false --checksum=false --no-sign --notarize
[ ! -e dist/CHECKSUMS.txt ] || fail "CHECKSUMS.txt written with --checksum=false"

# An absolute output folder is shown relative to the working folder; the
# settings name the binary.
mkdir -p .nolk && printf 'project:\n  name: greeter\n  binary: greet\n' >.nolk/build.yaml
out=$("$NOLK" build --targets linux/amd64 --output "$WORK/hello/out" 2>&1)
expect_contains "  Binary:  greet" "$out"
expect_contains "  ✓ out/linux_amd64/greet (linux/amd64)" "$out"
expect_contains "  ✓ out/greet_linux_amd64.tar.gz (linux/amd64)" "$out"
expect_contains "  ✓ out/CHECKSUMS.txt" "$out"
# A settings file without a sign section does not sign.
expect_not_contains "Sign:" "$out"
finish
