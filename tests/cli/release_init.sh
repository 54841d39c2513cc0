#!/usr/bin/env bash
# release init: the prompts, the written file, and the overwrite question.
source "$(dirname "$0")/common.sh"

mkdir -p "$WORK/tool" && cd "$WORK/tool"
here=$(pwd -P)
file=$here/.nolk/release.yaml

expect_output "two empty answers" "Init: Creating release configuration

Project name [tool]: GitHub repository (owner/repo): 
Success: Configuration written to $file
" bash -c "printf '\n\n' | '$NOLK' release init"

expect_output "the written file" 'version: 1
project:
    name: tool
    repository: ""
build:
    targets:
        - os: linux
          arch: amd64
        - os: linux
          arch: arm64
        - os: darwin
          arch: amd64
        - os: darwin
          arch: arm64
        - os: windows
          arch: amd64
publishers:
    - type: github
      prerelease: false
      draft: false
changelog:
    include:
        - feat
        - fix
        - perf
        - refactor
    exclude:
        - chore
        - docs
        - style
        - test
        - ci
' cat "$file"

before=$(cat "$file")
expect_output "settings exist, stdin closed" "Note: Configuration already exists at $file
Overwrite? [y/N]: Aborted.
" "$NOLK" release init </dev/null
expect_status 0 "$NOLK" release init </dev/null
[ "$(cat "$file")" = "$before" ] || fail "file changed after Aborted"

expect_output "any answer but y or yes keeps the file" "Note: Configuration already exists at $file
Overwrite? [y/N]: Aborted.
" bash -c "printf 'yep\n' | '$NOLK' release init"

expect_output "overwrite with answers, no final line end" "Note: Configuration already exists at $file
Overwrite? [y/N]: Init: Creating release configuration

Project name [tool]: GitHub repository (owner/repo): 
Success: Configuration written to $file
" bash -c "printf '  YES \n  my-tool  \nacme/my-tool' | '$NOLK' release init"
expect_contains "    name: my-tool
    repository: acme/my-tool
" "$(cat "$file")"

# The written file loads again: the changelog uses its default lists.
git init -q -b main . && git commit -q --allow-empty -m "docs: only docs"
expect_output "written settings load" "## HEAD

No notable changes.
" "$NOLK" release changelog

# A folder where the settings folder belongs.
mkdir -p "$WORK/blocked" && cd "$WORK/blocked" && echo x >.nolk
out=$(printf '\n\n' | "$NOLK" release init 2>&1)
expect_contains "failed to write config: release.WriteConfig: failed to create directory: mkdir $(pwd -P)/.nolk: not a directory" "$out"

finish
