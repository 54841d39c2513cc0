#!/usr/bin/env bash
# setup: the registry's repositories cloned into the package folder through
# git over SSH or gh, with the type filter, clone: false, the dry run, clones
# that fail, and the registry problems that stop it first.
source "$(dirname "$0")/common.sh"
source "$(dirname "$0")/pkg_lib.bash"

for r in core-php billing-mod shop present; do bare acme "$r"; done
WS=$WORK/ws
mkdir -p "$WS"
cat >"$WS/repos.yaml" <<'YAML'
version: 1
org: acme
base_path: repos
repos:
  core-php:
    type: foundation
  billing-mod:
    type: module
  shop:
    type: product
    clone: true
  legacy:
    type: module
    clone: false
  notype: {}
  present:
    type: module
YAML
cd "$WS"

head="Registry: $WS/repos.yaml
Org: acme
Target: $WS/repos
"
expect_output "dry run lists what it would clone" "${head}
5 to clone, 0 exist, 1 skipped

Would clone:
   billing-mod  (module)
   core-php  (foundation)
   notype  ()
   present  (module)
   shop  (product)
" "$NOLK" setup --dry-run
[ -e "$WS/repos" ] && fail "dry run created the package folder"
[ -e "$BIN/git.log" ] && fail "dry run ran git: $(calls git)"

# The pieces of --only are trimmed; an empty type is never wanted.
expect_output "only module and product" "${head}Filter: module, product

3 to clone, 0 exist, 3 skipped

Would clone:
   billing-mod  (module)
   present  (module)
   shop  (product)
" "$NOLK" setup --only "module, product" --dry-run

expect_contains "3 to clone, 0 exist, 3 skipped" "$("$NOLK" setup --only "module,product," --dry-run)"

# gh not logged in: git over SSH. One repository is there already, one has
# no remote and fails; the command still ends without error.
mkdir -p "$WS/repos" && "$REAL_GIT" clone -q "$REMOTES/acme/present.git" "$WS/repos/present"
rm -f "$BIN/git.log"
expect_output "clones over SSH" "${head}
4 to clone, 1 exist, 1 skipped

  Cloning billing-mod... ✓
  Cloning core-php... ✓
  Cloning notype... ✗ Cloning into '$WS/repos/notype'...
fatal: '$REMOTES/acme/notype.git' does not appear to be a git repository
fatal: Could not read from remote repository.

Please make sure you have the correct access rights
and the repository exists.
  Cloning shop... ✓

Done: 3 cloned, 1 failed, 1 already exist
" "$NOLK" setup
expect_status 0 "$NOLK" setup --dry-run
for r in billing-mod core-php shop; do
  [ -f "$WS/repos/$r/README.md" ] || fail "$r not cloned"
done
[ -e "$WS/repos/legacy" ] && fail "clone: false was cloned"
expect_output "git clone argv" "clone
git@github.com:acme/billing-mod.git
$WS/repos/billing-mod
--
clone
git@github.com:acme/core-php.git
$WS/repos/core-php
--
clone
git@github.com:acme/notype.git
$WS/repos/notype
--
clone
git@github.com:acme/shop.git
$WS/repos/shop
--
" calls git
expect_contains "auth
status
--" "$(calls gh)"

# Everything there: the counts and "Nothing to clone."
printf 'org: acme\nbase_path: %s\nrepos:\n  shop: {}\n  present: {type: module}\n' "$WS/repos" >"$WORK/all.yaml"
expect_output "nothing to clone" "Registry: $WORK/all.yaml
Org: acme
Target: $WS/repos

0 to clone, 2 exist, 0 skipped

Nothing to clone.
" "$NOLK" setup --registry "$WORK/all.yaml"

# gh logged in: gh repo clone over HTTPS. An empty base_path means
# "packages" beside the registry file, where pkg list does not look.
mkdir -p "$WORK/e"
printf 'org: acme\nrepos:\n  shop:\n    type: product\n' >"$WORK/e/repos.yaml"
cd "$WORK/e"
export GH_LOGGED_IN=1
expect_output "clones through gh" "Registry: $WORK/e/repos.yaml
Org: acme
Target: $WORK/e/packages

1 to clone, 0 exist, 0 skipped

  Cloning shop... ✓

Done: 1 cloned
" "$NOLK" setup
[ -f "$WORK/e/packages/shop/README.md" ] || fail "gh clone missing"
expect_output "gh argv" "auth
status
--
repo
clone
https://github.com/acme/shop.git
$WORK/e/packages/shop
--
" calls gh
[ -e "$BIN/git.log" ] && grep -qx clone "$BIN/git.log" && fail "git clone ran after gh succeeded"
expect_contains "  ○  shop 
      (no description)

Total: 0 installed, 1 missing" "$("$NOLK" pkg list)"

# gh failing on a read or permission problem falls back to git over SSH;
# any other gh failure is the error.
rm -rf "$WORK/e/packages"
for why in "fatal: could not read Username for 'https://github.com': terminal prompts disabled" \
  "git@github.com: Permission denied (publickey)."; do
  rm -rf "$WORK/e/packages"; rm -f "$BIN/git.log"
  expect_contains "Cloning shop... ✓" "$(GH_CLONE_FAIL=$why "$NOLK" setup)"
  expect_contains "clone
git@github.com:acme/shop.git
$WORK/e/packages/shop" "$(calls git)"
done
rm -rf "$WORK/e/packages"; rm -f "$BIN/git.log"
expect_contains "  Cloning shop... ✗ HTTP 404: Not Found

Done: 0 cloned, 1 failed" "$(GH_CLONE_FAIL="HTTP 404: Not Found" "$NOLK" setup)"
grep -qx clone "$BIN/git.log" 2>/dev/null && fail "git tried after a gh failure that is no read problem"
# ... and when git fails too, its output is the error.
rm -rf "$WORK/e/packages"
expect_contains "  Cloning shop... ✗ git@github.com: Permission denied (publickey)." \
  "$(GH_CLONE_FAIL="could not read from remote" GIT_CLONE_FAIL="git@github.com: Permission denied (publickey)." "$NOLK" setup)"
unset GH_LOGGED_IN

# Names that would become options or other paths: an organisation is refused
# before any clone, a repository on its own line.
mkdir -p "$WORK/n" && cd "$WORK/n"
rm -f "$BIN/gh.log" "$BIN/git.log"
printf 'org: -oProxyCommand=x\nrepos:\n  shop: {}\n' >"$WORK/n/repos.yaml"
"$NOLK" setup >"$WORK/out" 2>"$WORK/err"
[ $? -eq 1 ] || fail "bad org: exit status"
expect_output "bad org refused" "invalid organization name \"-oProxyCommand=x\": begins with \"-\"
" cat "$WORK/err"
expect_output "bad org: nothing cloned" "Registry: $WORK/n/repos.yaml
Org: -oProxyCommand=x
Target: $WORK/n/packages

1 to clone, 0 exist, 0 skipped
" cat "$WORK/out"
grep -qx clone "$BIN/git.log" 2>/dev/null && fail "git clone ran for a bad org"
grep -qx clone "$BIN/gh.log" 2>/dev/null && fail "gh repo clone ran for a bad org"
printf 'org: acme\nrepos:\n  "a b": {}\n  "x\\\\y": {}\n  shop: {}\n' >"$WORK/n/repos.yaml"
expect_output "bad repository names" "Registry: $WORK/n/repos.yaml
Org: acme
Target: $WORK/n/packages

3 to clone, 0 exist, 0 skipped

  Cloning a b... ✗ invalid repository name \"a b\": holds a blank
  Cloning shop... ✓
  Cloning x\\y... ✗ invalid repository name \"x\\\\y\": holds \"\\\"

Done: 1 cloned, 2 failed
" "$NOLK" setup
[ -e "$WORK/n/packages/a b" ] && fail "a b cloned"
expect_output "only shop reached git" "clone
git@github.com:acme/shop.git
$WORK/n/packages/shop
--
" grep -A3 -x clone "$BIN/git.log"

# Registry problems.
mkdir -p "$WORK/nowhere" && cd "$WORK/nowhere"
expect_output "no registry" "no repos.yaml found - run this from a workspace directory
" "$NOLK" setup
expect_status 1 "$NOLK" setup
expect_output "unreadable --registry" "failed to load registry: failed to read registry file: open $WORK/missing.yaml: no such file or directory
" "$NOLK" setup --registry "$WORK/missing.yaml"
printf 'repos: [\n' >"$WORK/bad.yaml"
expect_contains "failed to load registry: failed to parse registry file: " "$("$NOLK" setup --registry "$WORK/bad.yaml" 2>&1)"
touch "$WORK/afile"
printf 'base_path: %s/afile/sub\nrepos:\n  x: {}\n' "$WORK" >"$WORK/file.yaml"
expect_output "package folder cannot be made" "Registry: $WORK/file.yaml
Org: 
Target: $WORK/afile/sub
failed to create packages directory: mkdir $WORK/afile: not a directory
" "$NOLK" setup --registry "$WORK/file.yaml"

finish
