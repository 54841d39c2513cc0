#!/usr/bin/env bash
# The registry road of the workspace commands: --registry, the search, the scan,
# and every way a registry file can be bad.
source "$(dirname "$0")/common.sh"
source "$(dirname "$0")/work_lib.bash"
require git

repo core && modified core
repo api
mkdir -p "$WS/plain"   # listed, but not a git repository

# The search: the working folder and its parents, nearest first.
mkdir -p "$WORK/w/a/b"
printf 'base_path: %s\nrepos:\n  core: {}\n  plain: {}\n' "$WS" >"$WORK/w/repos.yaml"
cd "$WORK/w/a/b"
expect_output "found in a parent" "Registry: $WORK/w/repos.yaml

Repo  Modified  Untracked  Staged  Ahead
──────────────────────────────────────────
 core         1          0       0      0 

Use --commit to have Claude create commits
" "$NOLK" work --status
printf 'base_path: %s\nrepos:\n  api: {}\n' "$WS" >"$WORK/w/a/repos.yaml"
out=$("$NOLK" work --status)
expect_contains "Registry: $WORK/w/a/repos.yaml" "$out"
expect_contains " api " "$out"
expect_output "commit prints the path on one line" "Registry: $WORK/w/a/repos.yaml
No uncommitted changes found.
" "$NOLK" commit

# The home folder's places come after the working folder's parents.
rm "$WORK/w/repos.yaml" "$WORK/w/a/repos.yaml"
mkdir -p "$HOME/.config/nolk" "$HOME/Code/brennik"
printf 'base_path: %s\nrepos:\n  api: {}\n' "$WS" >"$HOME/.config/nolk/repos.yaml"
expect_contains "Registry: $HOME/.config/nolk/repos.yaml" "$("$NOLK" work --status)"
printf 'base_path: %s\nrepos:\n  core: {}\n' "$WS" >"$HOME/Code/brennik/repos.yaml"
expect_contains "Registry: $HOME/Code/brennik/repos.yaml" "$("$NOLK" work --status)"
rm -rf "$HOME/Code" "$HOME/.config"

# "~/" in base_path is the home folder; an empty base_path is relative to the
# working folder, not to the file.
mkdir -p "$HOME/code" && cp -r "$WS/api" "$HOME/code/api"
printf 'base_path: ~/code\nrepos:\n  api: {}\n' >"$WORK/tilde.yaml"
expect_contains " api          0" "$("$NOLK" work --status --registry "$WORK/tilde.yaml")"
printf 'repos:\n  core: {}\n' >"$WORK/relative.yaml"
cd "$WS"
expect_contains " core         1" "$("$NOLK" work --status --registry "$WORK/relative.yaml")"

# A base_path that does not exist leaves no git repository.
printf 'base_path: %s/missing\nrepos:\n  core: {}\n' "$WORK" >"$WORK/missing.yaml"
expect_output "missing base_path" "Registry: $WORK/missing.yaml

No git repositories found.
" "$NOLK" work --registry "$WORK/missing.yaml"
expect_output "health says the same" "No git repositories found.
" "$NOLK" health --registry "$WORK/missing.yaml"

# Bad registry files: the command fails before printing anything.
bad() {
  local desc=$1 file=$2 want=$3 cmd
  for cmd in work commit push pull health; do
    expect_output "$desc ($cmd)" "$want
" "$NOLK" "$cmd" --registry "$file"
    expect_status 1 "$NOLK" "$cmd" --registry "$file"
  done
}
bad "missing file" "$WORK/none.yaml" \
  "failed to load registry: failed to read registry file: open $WORK/none.yaml: no such file or directory"
printf 'repos: [unclosed\n' >"$WORK/malformed.yaml"
out=$("$NOLK" work --registry "$WORK/malformed.yaml" 2>&1)
expect_contains "failed to load registry: failed to parse registry file: yaml: line" "$out"
printf 'version: two\n' >"$WORK/typed.yaml"
bad "wrong type" "$WORK/typed.yaml" \
  'failed to load registry: failed to parse registry file: yaml: line 1: key "version": cannot read "two" as a number'
printf 'repos:\n  core:\n    depends_on: api\n' >"$WORK/typed2.yaml"
bad "scalar for a list" "$WORK/typed2.yaml" \
  'failed to load registry: failed to parse registry file: yaml: line 3: key "repos.core.depends_on": expected a list, got a scalar'
printf 'repos:\n  core: {}\n  api: {}\n  core: {}\n' >"$WORK/dup.yaml"
bad "duplicate name" "$WORK/dup.yaml" \
  'failed to load registry: failed to parse registry file: yaml: line 4: mapping key "core" already defined'
printf 'repos:\n  core: {}\nrepos:\n  api: {}\n' >"$WORK/dup-top.yaml"
bad "repos twice" "$WORK/dup-top.yaml" \
  'failed to load registry: failed to parse registry file: yaml: line 3: mapping key "repos" already defined'
printf 'org: caf\351\n' >"$WORK/latin1.yaml"
bad "not UTF-8" "$WORK/latin1.yaml" \
  'failed to load registry: failed to parse registry file: yaml: line 1: invalid UTF-8 byte 0xe9'
printf 'base_path: %s\nrepos:\n  ../../etc: {}\n' "$WS" >"$WORK/escape.yaml"
bad "name outside the workspace" "$WORK/escape.yaml" \
  'failed to load registry: failed to parse registry file: invalid repository name "../../etc"'
printf 'repos:\n  --upload-pack=x: {}\n' >"$WORK/dash.yaml"
bad "name like a flag" "$WORK/dash.yaml" \
  'failed to load registry: failed to parse registry file: invalid repository name "--upload-pack=x"'

# A folder named repos.yaml is found, then fails to load; it is never replaced by a scan.
mkdir -p "$WORK/dirreg/repos.yaml" && cd "$WORK/dirreg"
out=$("$NOLK" work 2>&1)
expect_contains "failed to load registry: failed to read registry file: " "$out"
expect_not_contains "Scanning:" "$out"
expect_status 1 "$NOLK" work

# A registry entry with nothing under it loads.
printf 'base_path: %s\nrepos:\n  core:\n' "$WS" >"$WORK/emptyentry.yaml"
expect_contains " core         1" "$("$NOLK" work --status --registry "$WORK/emptyentry.yaml")"

finish
