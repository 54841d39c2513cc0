#!/usr/bin/env bash
# release version: the tag on HEAD, the next patch after the nearest tag, or v0.0.1.
source "$(dirname "$0")/common.sh"
require git

git_repo "$WORK/tool"
cd "$WORK/tool"
expect_output "no tags" "Version: v0.0.1
" "$NOLK" release version

git tag v2.0.0
expect_output "tag on HEAD" "Version: v2.0.0
" "$NOLK" release version

git commit -q --allow-empty -m "fix: after the tag"
expect_output "next patch" "Version: v2.0.1
" "$NOLK" release version

git tag 3.1.4
expect_output "v added to a bare tag" "Version: v3.1.4
" "$NOLK" release version

git commit -q --allow-empty -m "feat: more"
git tag V9
expect_output "only a lower-case v counts" "Version: vV9
" "$NOLK" release version

# The settings are not read: a broken file changes nothing.
mkdir -p .nolk && echo "version: [" >.nolk/release.yaml
expect_output "settings ignored" "Version: vV9
" "$NOLK" release version

mkdir -p "$WORK/plain"
cd "$WORK/plain"
expect_output "outside any repository" "Version: v0.0.1
" "$NOLK" release version

finish
