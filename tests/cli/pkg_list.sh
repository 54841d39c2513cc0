#!/usr/bin/env bash
# pkg list: presence by a ".git" entry of any kind under the base folder
# (base_path, or the registry's own folder when empty), descriptions cut at
# 40 bytes, and the registry problems.
source "$(dirname "$0")/common.sh"
source "$(dirname "$0")/pkg_lib.bash"

bare acme gamma
WS=$WORK/ws
mkdir -p "$WS/sub"
long="This description runs well past forty bytes in length"
cat >"$WS/repos.yaml" <<YAML
org: acme
repos:
  alpha:
    description: $long
  beta: {}
  gamma:
    description: The third one
  worktree:
    description: A checkout whose .git is a file
YAML
"$REAL_GIT" clone -q "$REMOTES/acme/gamma.git" "$WS/gamma"
mkdir -p "$WS/worktree" && echo "gitdir: /elsewhere" >"$WS/worktree/.git"
cd "$WS/sub"   # found in a parent; the base folder is the registry's folder

expect_output "list" " Installed Packages 

  ○  alpha 
      ${long:0:37}...
  ○  beta 
      (no description)
  ✓  gamma 
      The third one
  ✓  worktree 
      A checkout whose .git is a file

Total: 2 installed, 2 missing

Install missing: nolk setup
" "$NOLK" pkg list

# A relative base_path is taken from the registry's folder; all present
# leaves out the hint.
mkdir -p "$WS/src" && mv "$WS/gamma" "$WS/src/gamma"
printf 'base_path: src\nrepos:\n  gamma: {description: "exactly forty bytes of description text!"}\n' >"$WS/repos.yaml"
expect_output "relative base_path" " Installed Packages 

  ✓  gamma 
      exactly forty bytes of description text!

Total: 1 installed, 0 missing
" "$NOLK" pkg list

printf 'org: acme\nrepos: {}\n' >"$WS/repos.yaml"
expect_output "empty registry" "No packages in registry.
" "$NOLK" pkg list

printf 'repos: [\n' >"$WS/repos.yaml"
expect_contains "failed to load registry: failed to parse registry file: " "$("$NOLK" pkg list 2>&1)"
expect_status 1 "$NOLK" pkg list

mkdir -p "$WORK/nowhere" && cd "$WORK/nowhere"
expect_output "no registry" "no repos.yaml found - run from workspace directory
" "$NOLK" pkg list
expect_output "update: no registry" "no repos.yaml found
" "$NOLK" pkg update --all
expect_output "outdated: no registry" "no repos.yaml found
" "$NOLK" pkg outdated

finish
