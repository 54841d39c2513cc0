#!/usr/bin/env bash
# pkg install: the org/repo word, the target folder (registry, --dir, "~/",
# the working folder), the clone, --add appending to repos.yaml, and the
# names that never reach git or gh.
source "$(dirname "$0")/common.sh"
source "$(dirname "$0")/pkg_lib.bash"

for r in shop billing-mod; do bare acme "$r"; done
WS=$WORK/ws
mkdir -p "$WS"
registry='org: acme
base_path: pkgs
repos:
  core-php:
    type: foundation
'
printf '%s' "$registry" >"$WS/repos.yaml"
cd "$WS"

expect_output "no word" "repository is required (e.g., nolk pkg install brennik/nolk-php)
" "$NOLK" pkg install
expect_status 1 "$NOLK" pkg install
for word in shop acme/shop/x acme/ / /shop; do
  expect_output "bad format $word" "invalid repo format: use org/repo (e.g., brennik/nolk-php)
" "$NOLK" pkg install "$word"
done
for word in acme/-x acme/.. acme/. "acme/a b" ../shop "acme/--upload-pack=touch" "ac;me/shop"; do
  out=$("$NOLK" pkg install "$word" 2>&1); status=$?
  [ "$status" -eq 1 ] || fail "$word: exit status $status"
  expect_contains "invalid " "$out"
  expect_contains " name \"" "$out"
done
[ -e "$BIN/git.log" ] && fail "a refused name reached git: $(calls git)"
[ -e "$BIN/gh.log" ] && fail "a refused name reached gh: $(calls gh)"

# The registry's package folder; then the same again is skipped.
expect_output "install into the package folder" "Installing: acme/shop
Target: $WS/pkgs/shop

  Cloning... ✓

Done: Installed shop
" "$NOLK" pkg install acme/shop
[ -f "$WS/pkgs/shop/README.md" ] || fail "shop not cloned"
expect_output "clone argv" "clone
git@github.com:acme/shop.git
$WS/pkgs/shop
--
" calls git
expect_output "already there" "Skip: shop already exists at $WS/pkgs/shop
" "$NOLK" pkg install acme/shop
rm -f "$BIN/gh.log" "$BIN/git.log"

# Flags before or after the word give the same run; --add appends the entry
# once, and a second --add of the same name writes nothing but still says so.
expect_output "--dir and --add after the word" "Installing: acme/billing-mod
Target: x/billing-mod

  Cloning... ✓
  ✓ added to repos.yaml

Done: Installed billing-mod
" "$NOLK" pkg install acme/billing-mod --dir x --add
[ -f "$WS/x/billing-mod/README.md" ] || fail "--dir is relative to the working folder"
expect_output "registry entry appended" "${registry}
  billing-mod:
    type: module
    description: (installed via nolk pkg install)
" cat "$WS/repos.yaml"
cp "$WS/repos.yaml" "$WORK/before.yaml"
expect_output "flags before the word" "Installing: acme/billing-mod
Target: y/billing-mod

  Cloning... ✓
  ✓ added to repos.yaml

Done: Installed billing-mod
" "$NOLK" pkg install --add --dir y acme/billing-mod
cmp -s "$WS/repos.yaml" "$WORK/before.yaml" || fail "a registered name was appended again"
expect_contains "billing-mod" "$("$NOLK" pkg list)"

# --add through the registry: a layout where the appended entry would not
# land under repos is put back byte for byte and said so.
cd "$WS"
for layout in "org: acme
base_path: pkgs
repos:
  core-php:
    type: foundation
defaults:
  ci: github
" "org: acme
base_path: pkgs
repos: {core-php: {type: foundation}}
" "org: acme
base_path: pkgs
repos:
    core-php:
        type: foundation
"; do
  printf '%s' "$layout" >"$WS/repos.yaml"
  rm -rf "$WS/pkgs/shop"
  "$NOLK" pkg install acme/shop --add >"$WORK/out" 2>"$WORK/err"
  [ $? -eq 0 ] || fail "a failed add fails the install"
  expect_contains "  Cloning... ✓
  ✗ add to registry: " "$(cat "$WORK/out")"
  expect_not_contains "added to repos.yaml" "$(cat "$WORK/out")"
  expect_contains "Done: Installed shop" "$(cat "$WORK/out")"
  [ -s "$WORK/err" ] && fail "add failure on standard error: $(cat "$WORK/err")"
  [ "$(cat "$WS/repos.yaml"; printf x)" = "${layout}x" ] || fail "repos.yaml changed: $(cat "$WS/repos.yaml")"
done
expect_contains "  ✗ add to registry: the entry shop did not land in repos" \
  "$(printf 'repos:\n  core-php: {}\ndefaults:\n  ci: github\n' >"$WS/repos.yaml"; rm -rf "$WS/pkgs/shop"; "$NOLK" pkg install acme/shop --add)"
ls -a "$WS" | grep -q nolk-tmp && fail "a temporary file was left beside repos.yaml"
printf '%s' "$registry" >"$WS/repos.yaml"

# "~/" of --dir is the home folder even when the shell left it alone.
expect_contains "Target: $HOME/src/shop" "$("$NOLK" pkg install --dir '~/src' acme/shop)"
[ -f "$HOME/src/shop/README.md" ] || fail "~/src not expanded"

# A folder that starts with "-" goes to git as a path, not an option.
rm -f "$BIN/git.log"
expect_contains "Done: Installed shop" "$("$NOLK" pkg install --dir=-dash acme/shop)"
[ -f "$WS/-dash/shop/README.md" ] || fail "clone into -dash"
expect_contains "./-dash/shop" "$(calls git)"

# Without a registry: the working folder, and --add fails without failing
# the install.
mkdir -p "$WORK/none" && cd "$WORK/none"
expect_output "no registry" "Installing: acme/shop
Target: shop

  Cloning... ✓
  ✗ add to registry: no repos.yaml found

Done: Installed shop
" "$NOLK" pkg install acme/shop --add
[ -f "$WORK/none/shop/README.md" ] || fail "not cloned into the working folder"

# An empty repository name is no repository: nothing is cloned.
rm -f "$BIN/git.log" "$BIN/gh.log"
"$NOLK" pkg install acme/ >"$WORK/out" 2>"$WORK/err"
[ $? -eq 1 ] || fail "acme/: exit status"
expect_output "acme/ refused" "invalid repo format: use org/repo (e.g., brennik/nolk-php)
" cat "$WORK/err"
[ -s "$WORK/out" ] && fail "acme/: standard output: $(cat "$WORK/out")"
[ -e "$BIN/git.log" ] && fail "acme/ reached git: $(calls git)"

# A failed clone shows its output and fails the command with it.
out=$("$NOLK" pkg install acme/nothere 2>"$WORK/err"); status=$?
[ "$status" -eq 1 ] || fail "failed clone exit status $status"
# What git says for a repository the hosting service does not have.
said="Cloning into 'nothere'...
fatal: '$REMOTES/acme/nothere.git' does not appear to be a git repository
fatal: Could not read from remote repository.

Please make sure you have the correct access rights
and the repository exists."
expect_output "failed clone" "Installing: acme/nothere
Target: nothere

  Cloning... ✗ $said" printf '%s' "$out"
expect_output "failed clone error" "$said
" cat "$WORK/err"

touch "$WORK/afile"
expect_output "target cannot be made" "failed to create directory: mkdir $WORK/afile: not a directory
" "$NOLK" pkg install acme/shop --dir "$WORK/afile/sub"

finish
