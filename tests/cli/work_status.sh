#!/usr/bin/env bash
# work --status over a scanned folder: the table, error rows, the hint line.
source "$(dirname "$0")/common.sh"
source "$(dirname "$0")/work_lib.bash"
require git

repo clean
repo dirty && modified dirty && untracked dirty new.txt && staged dirty s.txt
repo ahead && ahead ahead 2
repo behind && behind behind 3
git_repo "$WS/loose" >/dev/null && ahead loose 1   # no upstream
repo detached && git -C "$WS/detached" checkout -q --detach
mkdir -p "$WS/empty" && git -C "$WS/empty" init -q  # no commit yet
mkdir -p "$WS/plain"                                 # not a repository
echo x >"$WS/notes.txt"

cd "$WS"
expect_output "status table of a scanned folder" "Scanning: $WS

Repo      Modified  Untracked  Staged  Ahead
──────────────────────────────────────────────
 ahead            0          0       0      2 
 behind           0          0       0      0 
 clean            0          0       0      0 
 detached         0          0       0      0 
 dirty            1          1       1      0 
 empty      error: exit status 128
 loose            0          0       0      0 

Use --commit to have Claude create commits
" "$NOLK" work --status

# Without --status: unpushed repositories are offered; "loose" has no upstream.
out=$(printf 'n\n' | "$NOLK" work 2>&1)
expect_contains "1 repo(s) with unpushed commits:
  ahead: 2 commit(s)

Push all? [y/N] Aborted." "$out"
expect_not_contains "loose:" "$out"

# Only dirtiness, nothing ahead: up to date.
mkdir -p "$WORK/only-dirty" && cd "$WORK/only-dirty"
git_repo a >/dev/null && echo x >>a/README.md
expect_output "dirty only" "Scanning: $WORK/only-dirty

Repo  Modified  Untracked  Staged  Ahead
──────────────────────────────────────────
 a            1          0       0      0 

All repos up to date.
" "$NOLK" work

# Name widths: 1 and 11 bytes give 11 and a rule of 49; a lone 2-byte name gives 4 and 42.
mkdir -p "$WORK/widths" && cd "$WORK/widths"
git_repo x >/dev/null && git_repo eleven-char >/dev/null
out=$("$NOLK" work --status)
expect_contains "Repo         Modified  Untracked  Staged  Ahead" "$out"
expect_contains "$(printf '─%.0s' $(seq 49))
 eleven-char         0" "$out"
expect_contains " x                   0" "$out"
mkdir -p "$WORK/narrow" && cd "$WORK/narrow" && git_repo ab >/dev/null
out=$("$NOLK" work --status)
expect_contains "Repo  Modified" "$out"
expect_contains "$(printf '─%.0s' $(seq 42))
 ab  " "$out"
[ "$(printf '%s\n' "$out" | grep -c '─')" -eq 1 ] || fail "one rule line"
[ "$(printf '%s\n' "$out" | grep '─' | tr -d '\n' | wc -m)" -eq 42 ] || fail "rule of 42"

# No repositories at all.
mkdir -p "$WORK/none" && cd "$WORK/none"
expect_output "no repositories" "Scanning: $WORK/none

No git repositories found.
" "$NOLK" work

finish
