#!/usr/bin/env bash
# release changelog: sections, order, filters of the settings, ranges and failures.
source "$(dirname "$0")/common.sh"
require git

repo=$WORK/tool
mkdir -p "$repo" && cd "$repo" && git init -q -b main
c() { git commit -q --allow-empty -m "$1"; git log -1 --format=%h; }
h1=$(c "feat(api)!: drop the v1 endpoints")
h2=$(c "Fix: crash on empty input")
h3=$(c "Update the readme")
h4=$(c "wip: half a thing")
h5=$(c "chore: bump deps")
h6=$(c "perf: faster scan")

expect_output "no tags: whole history under HEAD, default filters" "## HEAD

### BREAKING CHANGES

- **api**: drop the v1 endpoints ($h1)

### Features

- **api**: drop the v1 endpoints ($h1)

### Bug Fixes

- crash on empty input ($h2)

### Performance Improvements

- faster scan ($h6)

" "$NOLK" release changelog

mkdir -p .nolk
printf 'changelog:\n  exclude: [chore]\n' >.nolk/release.yaml
expect_output "only exclude set: every type but chore" "## HEAD

### BREAKING CHANGES

- **api**: drop the v1 endpoints ($h1)

### Features

- **api**: drop the v1 endpoints ($h1)

### Bug Fixes

- crash on empty input ($h2)

### Performance Improvements

- faster scan ($h6)

### Wip

- half a thing ($h4)

" "$NOLK" release changelog

git tag v1.0.0
h7=$(c "fix(ui): after the tag")
expect_output "range from the previous tag" "## HEAD

### Bug Fixes

- **ui**: after the tag ($h7)

" "$NOLK" release changelog

expect_output "explicit range" "## v1.0.0

### Bug Fixes

- crash on empty input ($h2)

### Performance Improvements

- faster scan ($h6)

### Wip

- half a thing ($h4)

" "$NOLK" release changelog --from "$h1" --to v1.0.0

# The user's git settings change nothing nolk reads: decorations would put
# "(tag: v1.0.0)" before the tagged commit's subject, colour would wrap hashes.
git config --global log.decorate short
git config --global color.ui always
expect_stdout "decorations and colour in the user's git settings" "## v1.0.0

### Bug Fixes

- crash on empty input ($h2)

### Performance Improvements

- faster scan ($h6)

### Wip

- half a thing ($h4)

" "$NOLK" release changelog --from "$h1" --to v1.0.0
git config --global --unset log.decorate
git config --global --unset color.ui

h8=$(c "Merge branch 'x'")
expect_output "nothing notable" "## HEAD

No notable changes.
" "$NOLK" release changelog --from HEAD~1

expect_output "end git cannot resolve" "failed to generate changelog: changelog.GenerateWithConfig: failed to get commits: exit status 128
" "$NOLK" release changelog --to v9.9.9
expect_status 1 "$NOLK" release changelog --to v9.9.9

expect_output "a ref that git would read as an option" "invalid --from ref \"--output=/tmp/x\": it must not begin with \"-\"
" "$NOLK" release changelog --from=--output=/tmp/x
expect_output "a --to ref that begins with -" "invalid --to ref \"-p\": it must not begin with \"-\"
" "$NOLK" release changelog --to=-p

printf 'changelog: [a\n' >.nolk/release.yaml
out=$("$NOLK" release changelog 2>&1)
expect_status 1 "$NOLK" release changelog
expect_contains "failed to load config: release.LoadConfig: failed to parse config file: yaml: line" "$out"

printf 'changelog:\n  include: feat\n' >.nolk/release.yaml
out=$("$NOLK" release changelog 2>&1)
expect_contains 'failed to load config: release.LoadConfig: failed to parse config file: yaml: line 2: key "changelog.include"' "$out"

mkdir -p "$WORK/plain" && cd "$WORK/plain"
expect_output "no repository" "failed to generate changelog: changelog.GenerateWithConfig: failed to get commits: exit status 128
" "$NOLK" release changelog

finish
