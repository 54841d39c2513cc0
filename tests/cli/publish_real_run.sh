#!/usr/bin/env bash
# nolk release (no dry run) in a tagged Go project publishing to every
# channel: local bare repositories stand in for the tap, the bucket and the
# AUR package (url.<base>.insteadOf), gh, docker, linuxkit, npm and choco are
# fakes that log their calls. Then runs that fail at one publisher (npm
# refusing an existing version, a tap that rejects the push) stop there: the
# later publishers don't run.
source "$(dirname "$0")/common.sh"
source "$(dirname "$0")/publish_lib.bash"
require go

proj=$WORK/tool
remotes=$WORK/remotes
go_project "$proj"
mkdir -p "$proj/.nolk/linuxkit"
echo "kernel: {}" >"$proj/.nolk/linuxkit/server.yml"
echo "FROM scratch" >"$proj/Dockerfile"
cat >"$proj/.nolk/release.yaml" <<'YAML'
project:
  name: tool
  repository: acme/tool
build:
  targets:
    - {os: linux, arch: amd64}
    - {os: darwin, arch: arm64}
    - {os: windows, arch: amd64}
publishers:
  - type: github
  - type: linuxkit
    formats: [iso, docker]
  - type: docker
    platforms: [linux/amd64]
  - type: npm
    package: "@acme/tool"
  - type: homebrew
    tap: acme/homebrew-tap
    official:
      enabled: true
  - type: scoop
    bucket: acme/scoop-bucket
  - type: aur
    maintainer: Jane Doe <jane@example.com>
  - type: chocolatey
    push: true
YAML
git -C "$proj" add . && git -C "$proj" commit -q --amend --no-edit && git -C "$proj" tag -f v1.2.3 >/dev/null

# The remotes: a tap and a bucket with a bucket/ folder on main, and a new,
# empty AUR package repository.
git config --global url."file://$remotes/".insteadOf https://github.com/
git config --global url."file://$remotes/aur/".insteadOf ssh://aur@aur.archlinux.org/
seed() { # seed BARE FILE: a bare repository on main with one file
  git init -q --bare -b main "$1" && git clone -q "$1" "$WORK/seed" 2>/dev/null &&
    mkdir -p "$(dirname "$WORK/seed/$2")" && echo seed >"$WORK/seed/$2" &&
    git -C "$WORK/seed" add . && git -C "$WORK/seed" commit -qm seed &&
    git -C "$WORK/seed" push -q origin HEAD:main && rm -rf "$WORK/seed"
}
seed "$remotes/acme/homebrew-tap.git" README.md
seed "$remotes/acme/scoop-bucket.git" bucket/README.md
git init -q --bare -b master "$remotes/aur/tool-bin.git"

cat >"$BIN/gh" <<SH
#!/usr/bin/env bash
for a in "\$@"; do printf '%s\n' "\$a"; done >>"$BIN/gh.log"; echo == >>"$BIN/gh.log"
case "\$1 \$2" in
  "auth status") echo "Logged in to github.com account tester" ;;
  "repo clone") exec git clone -q "\${@:6}" "https://github.com/\$3.git" "\$4" ;;
esac
exit 0
SH
cat >"$BIN/linuxkit" <<SH
#!/usr/bin/env bash
for a in "\$@"; do printf '%s\n' "\$a"; done >>"$BIN/linuxkit.log"; echo -- >>"$BIN/linuxkit.log"
[ "\$1" = build ] || exit 0
while [ \$# -gt 1 ]; do
  case "\$1" in -name) n=\$2; shift ;; -dir) d=\$2; shift ;; -format) f=\$2; shift ;; esac
  shift
done
case "\$f" in docker) e=.docker.tar ;; *) e=".\$f" ;; esac
echo image >"\$d/\$n\$e"
SH
cat >"$BIN/npm" <<SH
#!/usr/bin/env bash
for a in "\$@"; do printf '%s\n' "\$a"; done >>"$BIN/npm.log"; echo -- >>"$BIN/npm.log"
[ -n "\$NPM_EXISTS" ] && { echo "npm ERR! 403 cannot publish over 1.2.3" >&2; exit 1; }
cp -r . "$WORK/npm-package"; printf '%s' "\$NPM_TOKEN" >"$WORK/npm-token"
SH
chmod +x "$BIN/gh" "$BIN/linuxkit" "$BIN/npm"
fake_program docker
fake_program choco
export NPM_TOKEN=npm_t0ken_value CHOCOLATEY_API_KEY=choco_k3y_value
export TMPDIR=$WORK/tmp
mkdir -p "$TMPDIR"

cd "$proj" || exit 1
out=$("$NOLK" release 2>&1)$'\n'
status=$?
[ "$status" = 0 ] || { fail "release exited $status"; printf '%s\n' "$out" >&2; }
expect_not_contains npm_t0ken_value "$out"
expect_not_contains choco_k3y_value "$out"
for line in \
  "Building LinuxKit image: linuxkit-1.2.3-amd64 (iso)" \
  "Building LinuxKit image: linuxkit-1.2.3-amd64 (docker)" \
  "  Load with: docker load < linuxkit-1.2.3-amd64.docker.tar" \
  "Building and pushing Docker image: acme/tool" \
  "Publishing @acme/tool@1.2.3 to npm..." \
  "Published @acme/tool@1.2.3 to npm" \
  "  https://www.npmjs.com/package/@acme/tool" \
  "Wrote Homebrew formula for official PR: $proj/dist/homebrew/tool.rb" \
  "Cloning tap acme/homebrew-tap..." \
  "Updated Homebrew tap: acme/homebrew-tap" \
  "Cloning bucket acme/scoop-bucket..." \
  "Updated Scoop bucket: acme/scoop-bucket" \
  "Cloning AUR package tool-bin..." \
  "Published to AUR: https://aur.archlinux.org/packages/tool-bin" \
  "Wrote Chocolatey package files: $proj/dist/chocolatey" \
  "Published to Chocolatey: https://community.chocolatey.org/packages/tool" \
  "  Published: chocolatey"; do
  expect_contains "$line"$'\n' "$out"
done

# gh: the probes, the release with every archive, the two LinuxKit images,
# then the clones of the tap and the bucket into temporary folders.
d=$proj/dist
expect_output "gh calls" "--version
==
auth
status
==
release
create
v1.2.3
--repo
acme/tool
--title
v1.2.3
--notes
## v1.2.3

### Features

- first release ($(git rev-parse --short HEAD))

$d/tool_linux_amd64.tar.gz
$d/tool_darwin_arm64.tar.gz
$d/tool_windows_amd64.zip
$d/CHECKSUMS.txt
==
release
upload
v1.2.3
$d/linuxkit/linuxkit-1.2.3-amd64.iso
--repo
acme/tool
==
release
upload
v1.2.3
$d/linuxkit/linuxkit-1.2.3-amd64.docker.tar
--repo
acme/tool
==
repo
clone
acme/homebrew-tap
$TMPDIR/homebrew-tap-XXXXXX
--
--depth=1
==
repo
clone
acme/scoop-bucket
$TMPDIR/scoop-bucket-XXXXXX
--
--depth=1
==
" sed -E "s#^($TMPDIR/[a-z-]+)-[A-Za-z0-9]{6}\$#\1-XXXXXX#" "$BIN/gh.log"
expect_output "docker calls" "--version
--
buildx
version
--
buildx
inspect
--bootstrap
--
buildx
build
--platform
linux/amd64
-t
ghcr.io/acme/tool:latest
-t
ghcr.io/acme/tool:v1.2.3
-f
$proj/Dockerfile
--build-arg
VERSION=v1.2.3
--push
.
--
" cat "$BIN/docker.log"

# The commits that landed in the package repositories.
expect_output "tap commit" "Update Tool to 1.2.3
seed
" git -C "$remotes/acme/homebrew-tap.git" log --format=%s main
expect_output "bucket commit" "Update tool to 1.2.3
seed
" git -C "$remotes/acme/scoop-bucket.git" log --format=%s main
expect_output "aur commit on master" "refs/heads/master Update to 1.2.3
" git -C "$remotes/aur/tool-bin.git" for-each-ref --format='%(refname) %(subject)'
cmp -s <(git -C "$remotes/acme/homebrew-tap.git" show main:Formula/tool.rb) "$d/homebrew/tool.rb" ||
  fail "tap formula differs from the official one"
formula=$(git -C "$remotes/acme/homebrew-tap.git" show main:Formula/tool.rb)
expect_contains $'      url "https://github.com/acme/tool/releases/download/v1.2.3/tool_darwin_arm64.tar.gz"\r\n      sha256 "'"$(sum_of "$proj" tool_darwin_arm64.tar.gz)"$'"\r\n' "$formula"
expect_contains $'      sha256 ""\r\n' "$formula"  # no darwin/amd64 build
manifest=$(git -C "$remotes/acme/scoop-bucket.git" show main:bucket/tool.json)
expect_contains "\"hash\": \"$(sum_of "$proj" tool_windows_amd64.zip)\"" "$manifest"
pkgbuild=$(git -C "$remotes/aur/tool-bin.git" show master:PKGBUILD)
expect_contains "sha256sums_x86_64=('$(sum_of "$proj" tool_linux_amd64.tar.gz)')" "$pkgbuild"
git -C "$remotes/aur/tool-bin.git" show master:.SRCINFO >/dev/null 2>&1 || fail ".SRCINFO not pushed"

# Chocolatey: package files, then pack and push with the key.
expect_contains "<id>tool</id>" "$(cat "$d/chocolatey/tool.nuspec")"
[ -f "$d/chocolatey/tools/chocolateyinstall.ps1" ] || fail "install script missing"
expect_output "choco calls" "pack
$d/chocolatey/tool.nuspec
-OutputDirectory
$d/chocolatey
--
push
$d/chocolatey/tool.1.2.3.nupkg
--source
https://push.chocolatey.org/
--api-key
choco_k3y_value
--
" cat "$BIN/choco.log"

# npm: the package it was handed and the token in its environment only.
expect_output "npm call" $'publish\n--access\npublic\n--\n' cat "$BIN/npm.log"
expect_output "npm package" $'.npmrc\nbin\ninstall.js\npackage.json\n' ls -A "$WORK/npm-package"
expect_output "npmrc" '//registry.npmjs.org/:_authToken=${NPM_TOKEN}
' cat "$WORK/npm-package/.npmrc"
expect_output "npm token" npm_t0ken_value cat "$WORK/npm-token"
expect_output "temporary folders removed" "" ls -A "$TMPDIR"

# An npm version that exists already: the run stops at npm.
: >"$BIN/choco.log"
out=$(NPM_EXISTS=1 "$NOLK" release 2>&1)
status=$?
[ "$status" = 1 ] || fail "release over an existing npm version exited $status, want 1"
expect_contains $'Error: release.Run: publish to npm failed: npm.Publish: npm publish failed: exit status 1\n' "$out"
expect_not_contains "Cloning tap" "$out"

# A tap that rejects the push: the run stops at homebrew, the bucket, the
# AUR package and Chocolatey are left alone.
printf '#!/bin/sh\nexit 1\n' >"$remotes/acme/homebrew-tap.git/hooks/pre-receive"
chmod +x "$remotes/acme/homebrew-tap.git/hooks/pre-receive"
out=$("$NOLK" release 2>&1)
status=$?
[ "$status" = 1 ] || fail "release with a rejecting tap exited $status, want 1"
expect_contains $'Error: release.Run: publish to homebrew failed: homebrew.Publish: git push failed: exit status 1\n' "$out"
expect_not_contains "Cloning bucket" "$out"
expect_output "tap unchanged" "2
" git -C "$remotes/acme/homebrew-tap.git" rev-list --count main
expect_output "bucket unchanged" "2
" git -C "$remotes/acme/scoop-bucket.git" rev-list --count main
expect_output "aur unchanged" "1
" git -C "$remotes/aur/tool-bin.git" rev-list --count master
expect_output "no choco after a failure" "" cat "$BIN/choco.log"
expect_output "temporary folders removed after the failures" "" ls -A "$TMPDIR"

finish
