#!/usr/bin/env bash
# Programs come from the search path as nolk sees it: an empty, "." or
# relative entry names a folder under nolk's own working folder, never under
# the repository folder a program runs in.
source "$(dirname "$0")/common.sh"
source "$(dirname "$0")/work_lib.bash"
require git
host_git=$(command -v git)

# A repository that carries its own "git" and "tools/git": neither may run.
repo a
mkdir -p "$WS/a/tools"
for f in "$WS/a/git" "$WS/a/tools/git"; do
  printf '#!/bin/sh\necho hijacked >>"%s"\nexit 0\n' "$WORK/hijacked" >"$f"
  chmod +x "$f"
done
git -C "$WS/a" add . && git -C "$WS/a" commit -qm "own git" && git -C "$WS/a" push -q 2>/dev/null

# The workspace folder's tools/git logs its folder and runs the real git.
mkdir -p "$WS/tools"
printf '#!/bin/sh\necho "$PWD" >>"%s"\nexec "%s" "$@"\n' "$WORK/wrapper.log" "$host_git" >"$WS/tools/git"
chmod +x "$WS/tools/git"

table="Scanning: $WS

Repo  Modified  Untracked  Staged  Ahead
──────────────────────────────────────────
 a            0          0       0      0 
"
cd "$WS"
for entry in "" "."; do
  out=$(PATH="$entry:$SYS" "$NOLK" work --status 2>"$WORK/err")
  [ "$out" = "${table%$'\n'}" ] || { fail "PATH entry '$entry': stdout"; printf '%s\n' "$out" >&2; }
  [ ! -s "$WORK/err" ] || { fail "PATH entry '$entry': stderr"; cat "$WORK/err" >&2; }
done
out=$(PATH="tools:$SYS" "$NOLK" work --status 2>"$WORK/err")
[ "$out" = "${table%$'\n'}" ] || { fail "PATH entry 'tools': stdout"; printf '%s\n' "$out" >&2; }
[ ! -s "$WORK/err" ] || { fail "PATH entry 'tools': stderr"; cat "$WORK/err" >&2; }
grep -qx "$WS/a" "$WORK/wrapper.log" || fail "the working folder's tools/git did not run in a"
[ ! -e "$WORK/hijacked" ] || fail "the repository's own git ran"
finish
