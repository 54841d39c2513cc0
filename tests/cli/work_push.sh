#!/usr/bin/env bash
# work offers to push the unpushed repositories and pushes on yes.
source "$(dirname "$0")/common.sh"
source "$(dirname "$0")/work_lib.bash"
require git

repo api && ahead api 2
repo core && ahead core 1
repo docs
cd "$WS"

expect_output "push all on yes" "Scanning: $WS

Repo  Modified  Untracked  Staged  Ahead
──────────────────────────────────────────
 api          0          0       0      2 
 core         0          0       0      1 
 docs         0          0       0      0 

2 repo(s) with unpushed commits:
  api: 2 commit(s)
  core: 1 commit(s)

Push all? [y/N] 
  ✓ api
  ✓ core
" bash -c "printf 'y\n' | '$NOLK' work"
[ "$(git -C "$WS/api" rev-list --count '@{u}..HEAD')" = 0 ] || fail "api pushed"

# A push that fails is reported on its line with the run's failure only.
ahead docs 1
git -C "$WS/docs" remote set-url origin "$WORK/remotes/gone.git"
out=$(printf 'yes\n' | "$NOLK" work 2>&1)
expect_contains "  ✗ docs: exit status 128" "$out"
expect_status 0 bash -c "printf 'yes\n' | '$NOLK' work"

# End of input is a no.
out=$("$NOLK" work </dev/null)
expect_contains "Push all? [y/N] Aborted." "$out"

finish
