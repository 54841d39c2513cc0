#!/usr/bin/env bash
# nolk doctor: tool probes, SSH key, gh login and cloned repositories.
source "$(dirname "$0")/common.sh"

# nolk sees only the fake tools (and bash for their own scripts).
ln -s "$(command -v bash)" "$BIN/bash"
doctor() { PATH=$BIN "$NOLK" doctor "$@"; }
for t in git composer node pnpm claude docker; do fake_program "$t" 0 "$t version 1.0
more detail
"; done
fake_program php 0 "
  PHP 8.3.1 (cli)  
Copyright (c) The PHP Group
"
gh_login_text="github.com
  ✓ Logged in to github.com account tester (keyring)
"
cat >"$BIN/gh" <<'FAKE'
#!/usr/bin/env bash
if [ "$1" = --version ]; then echo "gh version 2.40.0"; exit 0; fi
if [ "$1 $2" = "auth status" ]; then printf '%s' "$GH_STATUS" >&2; exit "${GH_STATUS_EXIT:-0}"; fi
exit 1
FAKE
chmod +x "$BIN/gh"
export GH_STATUS=$gh_login_text
mkdir -p "$HOME/.ssh" "$WORK/outside"
: >"$HOME/.ssh/id_ed25519"
cd "$WORK/outside"

ready="Checking development environment...

Required:
  ✓ Git
  ✓ GitHub CLI
  ✓ PHP
  ✓ Composer
  ✓ Node.js

Optional:
  ✓ pnpm
  ✓ Claude Code
  ✓ Docker

GitHub Access:
  ✓ SSH key found
  ✓ CLI authenticated

Workspace:
  ○ No repos.yaml found (run from workspace directory)

Doctor: Environment ready
"
expect_output "everything present, outside a workspace" "$ready" doctor
expect_status 0 doctor

# Docker missing is optional: its line, still ready.
rm "$BIN/docker"
out=$(doctor); status=$?
expect_contains "Optional:
  ✓ pnpm
  ✓ Claude Code
  ○ Docker - Container runtime

" "$out"
expect_contains "Doctor: Environment ready" "$out"
[ "$status" -eq 0 ] || fail "docker missing: exit $status"

# --verbose: the first line of the probe's output, trimmed; a silent tool
# shows only its name.
fake_program node 0 ""
out=$(doctor --verbose)
expect_contains "  ✓ Git git version 1.0
  ✓ GitHub CLI gh version 2.40.0
  ✓ PHP PHP 8.3.1 (cli)
  ✓ Composer composer version 1.0
  ✓ Node.js
" "$out"

# PHP missing (a failing probe) and no SSH key: two issues.
fake_program php 1 "broken"
rm "$HOME/.ssh/id_ed25519"
expect_output "two issues" "Checking development environment...

Required:
  ✓ Git
  ✓ GitHub CLI
  ✗ PHP - Laravel packages
  ✓ Composer
  ✓ Node.js

Optional:
  ✓ pnpm
  ✓ Claude Code
  ○ Docker - Container runtime

GitHub Access:
  ✗ SSH key missing - run: ssh-keygen && gh ssh-key add
  ✓ CLI authenticated

Workspace:
  ○ No repos.yaml found (run from workspace directory)

Doctor: 2 issues found

Install missing tools:
  brew install git gh php composer node pnpm docker
  brew install --cask claude
2 required tools missing
" doctor
expect_status 1 doctor

# A missing program counts like a failing one; "Logged in" alone is not enough.
rm "$BIN/php"
mkdir "$HOME/.ssh/id_dsa"
export GH_STATUS="  Logged in as tester
" GH_STATUS_EXIT=0
out=$(doctor 2>&1)
expect_contains "  ✗ PHP - Laravel packages" "$out"
expect_contains "  ✓ SSH key found" "$out"
expect_contains "  ✗ CLI authentication - run: gh auth login" "$out"
expect_contains "Doctor: 2 issues found" "$out"
# The login text counts whatever gh's exit status.
export GH_STATUS=$gh_login_text GH_STATUS_EXIT=1
rmdir "$HOME/.ssh/id_dsa" && : >"$HOME/.ssh/id_dsa"
fake_program php 0 "PHP 8.3"
expect_contains "Doctor: Environment ready" "$(doctor)"

# A workspace of 5 repositories, 2 cloned in base_path (relative to the file).
mkdir -p "$WORK/ws/sub" "$WORK/ws/pkgs/a/.git" "$WORK/ws/pkgs/c" "$WORK/ws/pkgs/e"
: >"$WORK/ws/pkgs/c/.git"
cat >"$WORK/ws/repos.yaml" <<'YAML'
version: 1
org: acme
base_path: pkgs
repos:
  a: {type: module}
  b: {type: module}
  c: {type: module}
  d: {type: module}
  e: {type: module}
YAML
cd "$WORK/ws/sub"
out=$(doctor)
expect_contains "Workspace:
  ✓ Found repos.yaml at $WORK/ws/repos.yaml
  ✓ 2/5 repos cloned

Doctor: Environment ready" "$out"
# Without base_path the clones are expected in ./packages beside the file.
sed -i '/^base_path/d' "$WORK/ws/repos.yaml"
mkdir -p "$WORK/ws/packages/b/.git"
expect_contains "  ✓ 1/5 repos cloned" "$(doctor)"
# A registry that does not load: no count line, no issue.
echo "repos: [" >"$WORK/ws/repos.yaml"
out=$(doctor)
expect_contains "  ✓ Found repos.yaml at $WORK/ws/repos.yaml

Doctor: Environment ready" "$out"

finish
