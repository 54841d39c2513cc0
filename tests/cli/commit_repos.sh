#!/usr/bin/env bash
# commit: lists the dirty repositories with their counts and has the
# assistant commit each one.
source "$(dirname "$0")/common.sh"
source "$(dirname "$0")/work_lib.bash"
require git
fake_claude

repo api && modified api README.md && echo b >"$WS/api/b.txt" && git -C "$WS/api" add b.txt &&
  git -C "$WS/api" commit -qm b && modified api b.txt && staged api s.txt
repo core && untracked core u.txt
repo docs
printf 'base_path: %s\nrepos:\n  api: {}\n  core: {}\n  docs: {}\n' "$WS" >"$WORK/repos.yaml"
printf 'Registry rules.\n' >"$WORK/AGENTS.md"
cd "$WORK"

expect_output "answered no" "Registry: $WORK/repos.yaml

2 repo(s) with uncommitted changes:

   api :  2 modified   1 staged  
   core :  1 untracked  

Have Claude commit these repos? [y/N] Aborted.
" bash -c "printf 'no\n' | '$NOLK' commit"
[ ! -e "$BIN/claude.log" ] || fail "claude must not run on no"

expect_output "commit --all" "Registry: $WORK/repos.yaml

2 repo(s) with uncommitted changes:

   api :  2 modified   1 staged  
   core :  1 untracked  

Committing api
claude working in api
  ✓ committed

Committing core
claude working in core
  ✓ committed

Done: 2 succeeded
" env CLAUDE_COMMITS=1 "$NOLK" commit --all
# The instructions file beside the registry file leads the prompt.
expect_contains "Registry rules.


Review the uncommitted changes" "$(cat "$BIN/claude.log")"
expect_contains "cwd=$WS/core" "$(cat "$BIN/claude.log")"

expect_output "nothing dirty" "Registry: $WORK/repos.yaml
No uncommitted changes found.
" "$NOLK" commit

# Failures are counted and printed; the run still succeeds.
modified docs
out=$(printf 'y\n' | CLAUDE_EXIT=1 "$NOLK" commit)
expect_contains "Committing docs
claude working in docs
  ✗ exit status 1

Done: 0 succeeded, 1 failed" "$out"
expect_status 0 bash -c "printf 'y\n' | CLAUDE_EXIT=1 '$NOLK' commit"

# The answer is one line: what follows it is the assistant's to read.
printf 'y\nfor claude\n' | CLAUDE_STDIN=$WORK/claude.in "$NOLK" commit >/dev/null 2>&1
[ "$(cat "$WORK/claude.in" 2>/dev/null)" = "for claude" ] || fail "the line after the answer did not reach claude"

# A prompt that can't pass whole (it holds a NUL) fails that repository's commit.
printf 'Registry rules.\0hidden\n' >"$WORK/AGENTS.md"
runs=$(grep -c -- '^--$' "$BIN/claude.log")
out=$("$NOLK" commit --all 2>"$WORK/err")
expect_contains "Committing docs
  ✗ fork/exec $BIN/claude: invalid argument

Done: 0 succeeded, 1 failed" "$out"
[ ! -s "$WORK/err" ] || { fail "NUL prompt: stderr"; cat "$WORK/err" >&2; }
[ "$(grep -c -- '^--$' "$BIN/claude.log")" = "$runs" ] || fail "claude ran with a cut prompt"

finish
