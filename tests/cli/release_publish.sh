#!/usr/bin/env bash
# release with a fake gh: the exact gh command lines, the result lines, and
# the failures of the run with what stays behind.
source "$(dirname "$0")/common.sh"
source "$(dirname "$0")/release_lib.bash"
require git
require go

go_tool "$WORK/tool"
fake_gh
proj=$(pwd -P)
h_fix=$(git log -1 --format=%h HEAD~2)
h_feat=$(git log -1 --format=%h HEAD~1)

expect_output "release" "Release: Starting release process

https://github.com/acme/tool/releases/tag/v1.1.0

Success: Release completed!
  Version:   v1.1.0
  Artifacts: 6
  Published: github
" "$NOLK" release

expect_output "gh command lines" "--version
--
auth
status
--
release
create
v1.1.0
--repo
acme/tool
--title
v1.1.0
--notes
## v1.1.0

### BREAKING CHANGES

- new output ($h_feat)

### Features

- new output ($h_feat)

### Bug Fixes

- **main**: print the name ($h_fix)

$proj/dist/tool_linux_amd64.tar.gz
$proj/dist/tool_linux_arm64.tar.gz
$proj/dist/tool_darwin_amd64.tar.gz
$proj/dist/tool_darwin_arm64.tar.gz
$proj/dist/tool_windows_amd64.zip
$proj/dist/CHECKSUMS.txt
--
" cat "$BIN/gh.log"

# Three entries, --draft on the command line: each GitHub release is a draft.
mkdir -p .nolk
cat >.nolk/release.yaml <<'YAML'
project:
  repository: acme/tool
build:
  targets:
    - os: linux
      arch: amd64
publishers:
  - type: github
  - type: github
    prerelease: true
  - type: github
YAML
rm -f "$BIN/gh.log"
expect_output "version override, --draft on every entry" "Release: Starting release process

https://github.com/acme/tool/releases/tag/1.2.3
https://github.com/acme/tool/releases/tag/1.2.3
https://github.com/acme/tool/releases/tag/1.2.3

Success: Release completed!
  Version:   1.2.3
  Artifacts: 2
  Published: github
  Published: github
  Published: github
" "$NOLK" release --version 1.2.3 --draft
creates=$(grep -c '^create$' "$BIN/gh.log")
[ "$creates" = 3 ] || fail "want 3 releases, got $creates"
expect_contains "release
create
1.2.3
--repo
acme/tool
--title
1.2.3
--notes
Release 1.2.3
--draft
$proj/dist/tool_linux_amd64.tar.gz" "$(cat "$BIN/gh.log")"
expect_contains "--notes
Release 1.2.3
--draft
--prerelease
$proj/dist" "$(cat "$BIN/gh.log")"

expect_output "a version git would read as an option" "invalid version \"-v1\": it must not begin with \"-\"
" "$NOLK" release --version=-v1

# Only the exact text "sdk" selects the SDK release.
rm -f "$BIN/gh.log"
out=$("$NOLK" release --target SDK --dry-run 2>&1)
expect_contains "Release: Starting release process" "$out"
expect_contains "=== DRY RUN: GitHub Release ===" "$out"
expect_output "settings without an sdk section" "SDK Release: Generating SDKs
  (dry-run mode)

Error: release.RunSDK: sdk not configured in .nolk/release.yaml
release.RunSDK: sdk not configured in .nolk/release.yaml
" "$NOLK" release --target sdk --dry-run
expect_status 1 "$NOLK" release --target sdk

# github, then a type nobody publishes: the release is made, then the run stops.
printf 'publishers:\n  - type: github\n  - type: ftp\n  - type: github\nbuild:\n  targets:\n    - os: linux\n      arch: amd64\n' >.nolk/release.yaml
rm -f "$BIN/gh.log"
expect_stdout "unsupported publisher" "Release: Starting release process

https://github.com/acme/tool/releases/tag/v1.1.0
Error: release.Run: unsupported publisher type: ftp
" "$NOLK" release
creates=$(grep -c '^create$' "$BIN/gh.log")
[ "$creates" = 1 ] || fail "want 1 release before the failure, got $creates"
err=$("$NOLK" release 2>&1 >/dev/null)
expect_output "the error on stderr" "release.Run: unsupported publisher type: ftp" echo -n "$err"
expect_status 1 "$NOLK" release

# gh missing or not logged in: even a dry run fails, after the build.
rm -f .nolk/release.yaml
rm -rf dist && mv "$BIN/gh" "$WORK/gh.saved"
if ! command -v gh >/dev/null; then
  expect_stdout "gh missing" "Release: Starting release process
  (dry-run mode)

Error: release.Run: publish to github failed: github: gh CLI not found. Install it from https://cli.github.com
" "$NOLK" release --dry-run
  [ -f dist/CHECKSUMS.txt ] || fail "the build stays when publishing fails"
fi
fake_gh "You are not logged into any GitHub hosts. Run gh auth login to authenticate."
expect_stdout "not authenticated" "Release: Starting release process
  (dry-run mode)

Error: release.Run: publish to github failed: github: not authenticated with gh CLI. Run 'gh auth login' first
" "$NOLK" release --dry-run

# A remote that is not on the source host: its credentials are not shown.
fake_gh
git remote set-url origin https://deploy:s3cr3t@gitlab.example.com/acme/tool.git
out=$("$NOLK" release --dry-run 2>&1)
expect_contains "Error: release.Run: publish to github failed: github.Publish: could not determine repository: not a GitHub URL: https://deploy:***@gitlab.example.com/acme/tool.git" "$out"
expect_not_contains "s3cr3t" "$out"
git remote remove origin
out=$("$NOLK" release --dry-run 2>&1)
expect_contains "github.Publish: could not determine repository: failed to get git remote: exit status 2" "$out"

# A malformed settings file: only the error, nothing on stdout.
printf 'publishers: {type: github}\n' >.nolk/release.yaml
expect_stdout "bad settings print nothing" "" "$NOLK" release --dry-run
err=$("$NOLK" release --dry-run 2>&1)
expect_contains 'failed to load config: release.LoadConfig: failed to parse config file: yaml: line 1: key "publishers"' "$err"
rm .nolk/release.yaml

# Projects the run cannot build fail before anything is built.
mkdir -p "$WORK/php" && cd "$WORK/php" && echo '{}' >composer.json
expect_stdout "php project" "Release: Starting release process
  (dry-run mode)

Error: release.Run: build failed: PHP builder not yet implemented
" "$NOLK" release --dry-run
[ -e dist ] && fail "nothing is built for a php project"
mkdir -p "$WORK/empty" && cd "$WORK/empty"
expect_stdout "no project type: the message ends in a blank" "Release: Starting release process

Error: release.Run: build failed: unsupported project type: 
" "$NOLK" release

finish
