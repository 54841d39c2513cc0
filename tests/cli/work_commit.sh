#!/usr/bin/env bash
# work --commit: the AI assistant commits the dirty repositories.
source "$(dirname "$0")/common.sh"
source "$(dirname "$0")/work_lib.bash"
require git
fake_claude

repo api && modified api
repo core
cd "$WS"
printf 'Workspace rules.\n' >"$WS/AGENTS.md"

# --status --commit commits, prints no hint and pushes nothing.
out=$(CLAUDE_COMMITS=1 "$NOLK" work --status --commit </dev/null)
expect_contains " api          1          0       0      0 
 core         0          0       0      0 

 Committing dirty repos with Claude... 

claude working in api
  ✓ api" "$out"
expect_not_contains "Use --commit" "$out"
expect_not_contains "Push all?" "$out"
[ "$(git -C "$WS/api" rev-list --count '@{u}..HEAD')" = 1 ] || fail "committed, not pushed"

expected_log="-p
Workspace rules.


Review the uncommitted changes and create an appropriate commit. Use Co-Authored-By: Claude Opus 4.5 <noreply@anthropic.com>. Be concise.
--allowedTools
Bash,Read,Glob,Grep
cwd=$WS/api
--"
[ "$(cat "$BIN/claude.log")" = "$expected_log" ] || { fail "claude argv and folder"; diff <(echo "$expected_log") "$BIN/claude.log" >&2; }

# work --commit then offers the fresh unpushed list (the new commit included).
modified core
out=$(printf 'y\n' | CLAUDE_COMMITS=1 "$NOLK" work --commit)
expect_contains "  ✓ core

2 repo(s) with unpushed commits:
  api: 1 commit(s)
  core: 1 commit(s)

Push all? [y/N] 
  ✓ api
  ✓ core" "$out"

# A failing assistant is reported and the run still succeeds.
modified core
rm -f "$BIN/claude.log"
out=$(CLAUDE_EXIT=3 "$NOLK" work --status --commit </dev/null)
expect_contains "  ✗ core: exit status 3" "$out"
expect_status 0 env CLAUDE_EXIT=3 "$NOLK" work --status --commit

# No assistant installed at all.
rm -f "$BIN/claude"
out=$(PATH="$BIN:/usr/bin:/bin" "$NOLK" work --status --commit </dev/null)
expect_contains "  ✗ core: exec: \"claude\": executable file not found in \$PATH" "$out"

finish
