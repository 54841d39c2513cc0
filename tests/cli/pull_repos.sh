#!/usr/bin/env bash
# pull: fast-forwards the repositories that are behind, or all with --all.
source "$(dirname "$0")/common.sh"
source "$(dirname "$0")/work_lib.bash"
require git

repo api && behind api 2
repo core && ahead core 1        # only ahead: skipped without --all
repo docs                         # up to date
cd "$WS"

expect_output "pull the ones behind" "Scanning: $WS

1 repo(s) behind upstream:

   api : 2 commit(s) behind

  Pulling api... ✓

Done: 1 pulled
" "$NOLK" pull
[ "$(git -C "$WS/api" rev-list --count 'HEAD..@{u}')" = 0 ] || fail "api fast-forwarded"
expect_output "nothing behind" "Scanning: $WS
All repos up to date. Nothing to pull.
" "$NOLK" pull

# --all pulls everything, and a pull that cannot fast-forward shows git's words.
behind core 1
out=$("$NOLK" pull --all)
expect_contains "Pulling 3 repo(s):

  Pulling api... ✓
  Pulling core... ✗ " "$out"
expect_contains "fatal: Not possible to fast-forward, aborting." "$out"
expect_contains "  Pulling docs... ✓

Done: 2 pulled, 1 failed" "$out"
expect_status 0 "$NOLK" pull --all

finish
