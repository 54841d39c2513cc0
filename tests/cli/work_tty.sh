#!/usr/bin/env bash
# On a terminal the output is coloured, and without its escape sequences it
# is exactly the piped output: columns align by visible width.
source "$(dirname "$0")/common.sh"
source "$(dirname "$0")/work_lib.bash"
require git
require script
fake_claude

repo a && modified a && untracked a u.txt
repo eleven-char && ahead eleven-char 3
repo behind && behind behind 2
mkdir -p "$WS/empty" && git -C "$WS/empty" init -q
cd "$WS"

raw=$(env -u NO_COLOR TERM=xterm-256color script -qec "$(printf '%q ' "$NOLK" work --status)" /dev/null </dev/null)
case "$raw" in *$'\x1b['*) ;; *) fail "no colour on a terminal"; printf '%s\n' "$raw" >&2 ;; esac

# same DESC RESTORE CMD...: RESTORE puts the workspace back between the runs.
same() {
  local desc=$1 restore=$2; shift 2
  local piped tty
  piped=$("$@" </dev/null 2>&1)
  $restore
  tty=$(tty_plain "$@")
  [ "$piped" = "$tty" ] || { fail "$desc: terminal and piped output differ"; diff <(printf '%s\n' "$piped") <(printf '%s\n' "$tty") >&2; }
}
unpull() { git -C "$WS/behind" reset -q --hard HEAD~2; }
unpush() { git -C "$WS/eleven-char" push -q -f origin HEAD~3:main 2>/dev/null && git -C "$WS/eleven-char" fetch -q; }
same "status table" : "$NOLK" work --status
same "health" : "$NOLK" health --verbose
same "commit rows" : "$NOLK" commit --all
same "pull rows" unpull "$NOLK" pull
same "push rows" unpush "$NOLK" push --force

finish
