#!/usr/bin/env bash
# release --dry-run in a tagged Go repository: the five targets are built into
# dist, archived and checksummed for real; the GitHub block shows what would
# be published, and gh is only probed.
source "$(dirname "$0")/common.sh"
source "$(dirname "$0")/release_lib.bash"
require git
require go

go_tool "$WORK/tool"
fake_gh
proj=$(pwd -P)
h_fix=$(git log -1 --format=%h HEAD~2)
h_feat=$(git log -1 --format=%h HEAD~1)
notes="## v1.1.0

### BREAKING CHANGES

- new output ($h_feat)

### Features

- new output ($h_feat)

### Bug Fixes

- **main**: print the name ($h_fix)
"

expect_output "dry run" "Release: Starting release process
  (dry-run mode)


=== DRY RUN: GitHub Release ===

Repository: acme/tool
Version:    v1.1.0
Draft:      false
Prerelease: false

Would create release with command:
  gh release create v1.1.0 --repo acme/tool --title v1.1.0 --notes $notes

Would upload artifacts:
  - tool_linux_amd64.tar.gz
  - tool_linux_arm64.tar.gz
  - tool_darwin_amd64.tar.gz
  - tool_darwin_arm64.tar.gz
  - tool_windows_amd64.zip
  - CHECKSUMS.txt

Changelog:
---
$notes
---

=== END DRY RUN ===

Success: Release completed!
  Version:   v1.1.0
  Artifacts: 6
" "$NOLK" release --dry-run

expect_output "gh was only probed" "--version
--
auth
status
--
" cat "$BIN/gh.log"

for a in tool_linux_amd64.tar.gz tool_linux_arm64.tar.gz tool_darwin_amd64.tar.gz \
  tool_darwin_arm64.tar.gz tool_windows_amd64.zip CHECKSUMS.txt; do
  [ -f "dist/$a" ] || fail "dist/$a missing"
done
expect_output "checksum list matches the archives" "$(cd dist && sha256sum tool_*.tar.gz tool_*.zip | sort)
" cat dist/CHECKSUMS.txt
expect_output "the linux archive holds the program" "tool
" tar -tzf dist/tool_linux_amd64.tar.gz
expect_output "the windows archive holds the program" "tool.exe
" bash -c "unzip -Z1 dist/tool_windows_amd64.zip"

# --draft and --prerelease end the argument list; the project name of the
# settings names the program.
mkdir -p .nolk
printf 'project:\n  name: mytool\n  repository: acme/other\nbuild:\n  targets:\n    - os: linux\n      arch: amd64\n' >.nolk/release.yaml
out=$("$NOLK" release --dry-run --draft --prerelease)
expect_contains "Repository: acme/other
Version:    v1.1.0
Draft:      true
Prerelease: true
" "$out"
expect_contains " --draft --prerelease

Would upload artifacts:
  - mytool_linux_amd64.tar.gz
  - CHECKSUMS.txt
" "$out"
expect_contains "  Artifacts: 2" "$out"
expect_not_contains "Published:" "$out"

# A changelog that fails for another reason than a missing tag says why
# before the plain notes stand in: here a subject too long for the reader.
git commit -q --allow-empty -m "feat: $(head -c 70000 /dev/zero | tr '\0' x)"
git tag v1.2.0
"$NOLK" release --dry-run >"$WORK/out.txt" 2>"$WORK/err.txt"
expect_output "no error output" "" cat "$WORK/err.txt"
expect_contains "Warning: changelog.Generate: failed to get commits: bufio.Scanner: token too long; using the release notes \"Release v1.2.0\"
" "$(cat "$WORK/out.txt")"
expect_contains "Changelog:
---
Release v1.2.0
---" "$(cat "$WORK/out.txt")"
# A version whose tag does not exist yet: the plain notes, without a word.
"$NOLK" release --dry-run --version v9.9.9 >"$WORK/out.txt" 2>"$WORK/err.txt"
expect_not_contains "Warning" "$(cat "$WORK/out.txt")"
expect_contains "Changelog:
---
Release v9.9.9
---" "$(cat "$WORK/out.txt")"

finish
