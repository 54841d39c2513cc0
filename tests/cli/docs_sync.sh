#!/usr/bin/env bash
# nolk docs list and docs sync over the local clones of a workspace.
source "$(dirname "$0")/common.sh"

WS=$WORK/ws
mkdir -p "$WS"
cat >"$WS/repos.yaml" <<YAML
version: 1
org: acme
base_path: $WS
repos:
  auth: {type: module}
  nolk: {type: module}
  nolk-auth: {type: module}
  nolk-php: {type: framework}
  nolk-template: {type: template}
  only-readme: {type: module}
  missing: {type: module}
  eighteen-chars-abc: {type: module}
  a-name-of-twenty-one: {type: module}
YAML
doc() { mkdir -p "$(dirname "$WS/$1")" && echo "# $1" >"$WS/$1"; }
doc auth/docs/old.md
doc auth/README.md
doc nolk/docs/index.md
doc nolk/CHANGELOG.md
doc nolk-auth/docs/plans/notes.md
doc nolk-auth/docs/guide.md
doc nolk-auth/docs/api/intro.md
doc nolk-auth/docs/SHOUT.MD
doc nolk-auth/CLAUDE.md
doc nolk-php/docs/framework.md
doc nolk-template/docs/t.md
doc only-readme/README.md
doc eighteen-chars-abc/README.md
mkdir -p "$WS/a-name-of-twenty-one/docs"
cd "$WS"

expect_output "docs list" "
$(printf '%-20s  %-8s  %-8s  %-10s  %s' " Repo " " README " " CLAUDE " " CHANGELOG " " docs/ ")
──────────────────────────────────────────────────────────────────────
 a-name-of-twenty-one   —         —         —           —
 auth                 ✓         —         —           1 files
 eighteen-chars-abc   ✓         —         —           —
 missing              —         —         —           —
 nolk                 —         —         ✓           1 files
 nolk-auth            —         ✓         —           2 files
 nolk-php             —         —         —           1 files
 nolk-template        —         —         —           1 files
 only-readme          ✓         —         —           —

Coverage: 7 with docs, 2 without
" "$NOLK" docs list

# Colour does not move the columns.
if command -v script >/dev/null; then
  plain=$("$NOLK" docs list)
  coloured=$(env -u NO_COLOR TERM=xterm-256color script -qec "$(printf '%q ' "$NOLK" docs list)" /dev/null </dev/null)
  expect_contains '38;2;' "$coloured"
  coloured=$(printf '%s' "$coloured" | sed -e 's/\x1b\[[0-9;]*m//g' -e 's/\r$//')
  [ "$plain" = "$coloured" ] || { fail "colour moves the columns"; diff <(echo "$plain") <(echo "$coloured") >&2; }
fi

listing="
Found 3 repo(s) with docs/ directories

   auth  → packages/auth/ (1 files)
    old.md
   nolk  → packages/go/ (1 files)
    index.md
   nolk-auth  → packages/auth/ (2 files)
    api/intro.md
    guide.md
"
out_default=$WS/nolk-php/docs/packages
expect_output "dry run" "$listing
Total: 4 files from 3 repos → $out_default

Dry run - no files copied
" "$NOLK" docs sync --dry-run </dev/null
[ -e "$out_default" ] && fail "dry run wrote the tree"

expect_output "declined" "$listing
Total: 4 files from 3 repos → $out_default

Sync? [y/N] Aborted.
" "$NOLK" docs sync <<<"n"
[ -e "$out_default" ] && fail "declined sync wrote the tree"

mkdir -p "$out_default/keep" "$out_default/go"
echo stale >"$out_default/go/stale.md"
echo mine >"$out_default/keep/x.md"
expect_output "sync" "$listing
Total: 4 files from 3 repos → $out_default

Sync? [y/N] 
  ✓ auth → packages/auth/
  ✓ nolk → packages/go/
  ✓ nolk-auth → packages/auth/

Done: Synced 3 packages
" "$NOLK" docs sync <<<"y"
expect_output "synced tree" "$out_default/auth/api/intro.md
$out_default/auth/guide.md
$out_default/go/index.md
$out_default/keep/x.md
" bash -c "find '$out_default' -type f | sort"
expect_output "copied content" "# nolk-auth/docs/api/intro.md
" cat "$out_default/auth/api/intro.md"

# --output: another folder, made on the way; the lines still say packages/.
out=$("$NOLK" docs sync --output "$WORK/elsewhere/pk" <<<"yes")
expect_contains "Total: 4 files from 3 repos → $WORK/elsewhere/pk" "$out"
expect_contains "  ✓ nolk → packages/go/" "$out"
[ -f "$WORK/elsewhere/pk/go/index.md" ] || fail "--output not used"

# A target that cannot be made, and a file that cannot be copied: the sync goes on.
: >"$WORK/plainfile"
ln -s "$WS/nowhere.md" "$WS/nolk/docs/broken.md"
out=$("$NOLK" docs sync --output "$WORK/plainfile/pk" <<<"y"); status=$?
expect_contains "  ✗ auth: mkdir $WORK/plainfile" "$out"
expect_contains "Done: Synced 0 packages" "$out"
[ "$status" -eq 0 ] || fail "failed targets ended with $status"
# Only regular files are copied: a link (broken, to a private file, to a
# device) and a FIFO are passed over, and the sync neither hangs nor leaks.
echo secret >"$WORK/private.md"
ln -s "$WORK/private.md" "$WS/nolk/docs/leak.md"
ln -s /dev/zero "$WS/nolk/docs/zero.md"
mkfifo "$WS/nolk/docs/pipe.md"
out=$("$NOLK" docs sync --output "$WORK/pk2" <<<"y")
expect_contains "   nolk  → packages/go/ (1 files)
    index.md
" "$out"
expect_contains "  ✓ nolk → packages/go/" "$out"
expect_not_contains "✗" "$out"
expect_contains "Done: Synced 3 packages" "$out"
expect_output "only the regular file copied" "$WORK/pk2/go/index.md
" bash -c "find '$WORK/pk2/go' | grep -v '/go\$' | sort"
rm "$WS/nolk/docs/broken.md" "$WS/nolk/docs/leak.md" "$WS/nolk/docs/zero.md" "$WS/nolk/docs/pipe.md"

# The default tree lies beside a relative --registry file.
cd "$WORK" && cp "$WS/repos.yaml" "$WORK/repos.yaml"
expect_contains "→ nolk-php/docs/packages" "$("$NOLK" docs sync --registry repos.yaml --dry-run)"
rm "$WORK/repos.yaml"

# A repository named "nolk-" would name the whole tree: refused, nothing removed.
mkdir -p "$WORK/odd" && cd "$WORK/odd"
git_repo nolk- >/dev/null && doc2() { mkdir -p "$WORK/odd/nolk-/docs" && echo x >"$WORK/odd/nolk-/docs/a.md"; } && doc2
mkdir -p "$WORK/odd/tree/keep" && echo k >"$WORK/odd/tree/keep/k.md"
out=$("$NOLK" docs sync --output "$WORK/odd/tree" <<<"y")
expect_contains "  ✗ nolk-: invalid package folder name \"\"" "$out"
[ -f "$WORK/odd/tree/keep/k.md" ] || fail "the tree was removed"

# Nothing to sync.
mkdir -p "$WORK/empty" && cd "$WORK/empty"
expect_output "nothing found" "No documentation found in any repos.
" "$NOLK" docs sync
expect_output "registry failure" "failed to load registry: failed to read registry file: open $WORK/none.yaml: no such file or directory
" "$NOLK" docs list --registry "$WORK/none.yaml"

finish
