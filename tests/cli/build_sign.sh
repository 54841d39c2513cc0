#!/usr/bin/env bash
# Signing through nolk build: the GPG signature of CHECKSUMS.txt with a
# throw-away key, codesign and notarisation of the darwin outputs with fakes.
source "$(dirname "$0")/common.sh"
source "$(dirname "$0")/build_lib.bash"
require go
require gpg

go_program "$WORK/hello" && cd "$WORK/hello"

export GNUPGHOME=$WORK/gnupg
mkdir -m 700 "$GNUPGHOME"
gpg --batch --quiet --passphrase '' --quick-gen-key 'nolk test <nolk@example.com>' ed25519 sign never 2>/dev/null ||
  { echo "skipped: cannot make a gpg key"; exit 77; }

# A key in the environment signs the list; codesign is absent, so nothing else.
out=$(GPG_KEY_ID=nolk@example.com "$NOLK" build --targets linux/amd64,darwin/arm64 2>&1)
expect_contains "Sign: Signing binaries...

Archive: Creating archives..." "$out"
expect_contains "Checksum: Computing checksums...
  Signing dist/CHECKSUMS.txt with GPG...
  ✓ dist/hello_linux_amd64.tar.gz" "$out"
head -1 dist/CHECKSUMS.txt.asc | grep -qx -- '-----BEGIN PGP SIGNATURE-----' || fail "signature is not ASCII-armoured"
gpg --batch --quiet --verify dist/CHECKSUMS.txt.asc dist/CHECKSUMS.txt 2>/dev/null || fail "gpg --verify rejects the signature"

# --no-sign leaves the list unsigned.
rm -rf dist
out=$(GPG_KEY_ID=nolk@example.com "$NOLK" build --targets linux/amd64 --no-sign 2>&1)
expect_not_contains "Sign:" "$out"
[ ! -e dist/CHECKSUMS.txt.asc ] || fail "signed with --no-sign"

# A key but no gpg on the search path: unsigned, and still a success.
rm -rf dist
mkdir -p "$WORK/path" && ln -s "$(command -v go)" "$WORK/path/go"
expect_status 0 env PATH="$WORK/path" GPG_KEY_ID=nolk@example.com "$NOLK" build --targets linux/amd64
[ ! -e dist/CHECKSUMS.txt.asc ] || fail "signed without gpg"

# An identity and a codesign: only the darwin output is signed.
fake_program codesign 0
rm -rf dist
out=$(CODESIGN_IDENTITY="Developer ID Application: Test" "$NOLK" build --targets linux/amd64,darwin/arm64 --checksum=false 2>&1)
expect_contains "Sign: Signing binaries...
  Signing dist/darwin_arm64/hello...

Archive:" "$out"
expect_output "codesign argv" "--sign
Developer ID Application: Test
--timestamp
--options
runtime
--force
dist/darwin_arm64/hello
--
" cat "$BIN/codesign.log"

# --no-sign wins over --notarize: neither signing nor notarisation runs.
: >"$BIN/codesign.log"
rm -rf dist
out=$(CODESIGN_IDENTITY=Test "$NOLK" build --targets darwin/arm64 --no-sign --notarize 2>&1)
expect_not_contains "Sign:" "$out"
expect_not_contains "Notariz" "$out"
[ ! -s "$BIN/codesign.log" ] || fail "codesign ran with --no-sign"

# Notarisation requested without Apple credentials fails on the darwin output.
rm -rf dist
out=$(CODESIGN_IDENTITY=Test "$NOLK" build --targets darwin/arm64 --notarize 2>&1)
expect_contains "Error: Notarization failed: failed to notarize dist/darwin_arm64/hello: codesign.Notarize: missing Apple credentials (apple_id, team_id, app_password)" "$out"
expect_not_contains "Archive:" "$out"
# ... and without an identity, before any output is looked at.
out=$("$NOLK" build --targets darwin/arm64 --notarize 2>&1)
expect_contains "Error: Notarization failed: notarization requested but codesign not available" "$out"

# With credentials the upload zip is made, submitted, stapled and removed.
if command -v zip >/dev/null; then
  fake_program xcrun 0
  rm -rf dist
  out=$(CODESIGN_IDENTITY=Test APPLE_ID=a@example.com APPLE_TEAM_ID=T1 APPLE_APP_PASSWORD=pw \
    "$NOLK" build --targets darwin/arm64 --notarize 2>&1)
  expect_contains "  Notarizing dist/darwin_arm64/hello (this may take a few minutes)..." "$out"
  expect_contains "Archive: Creating archives..." "$out"
  [ ! -e dist/darwin_arm64/hello.zip ] || fail "the upload zip stayed"
  expect_contains "stapler
staple
dist/darwin_arm64/hello" "$(cat "$BIN/xcrun.log")"
fi
finish
