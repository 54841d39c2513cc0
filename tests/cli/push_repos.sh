#!/usr/bin/env bash
# push: lists the unpushed repositories, asks, pushes one after another.
source "$(dirname "$0")/common.sh"
source "$(dirname "$0")/work_lib.bash"
require git

setup() {
  rm -rf "$WS" "$WORK/remotes" && mkdir -p "$WS" "$WORK/remotes"
  repo api && ahead api 2
  repo core && ahead core 1
  repo docs
  cd "$WS"
}
setup

expect_output "push --force" "Scanning: $WS

2 repo(s) with unpushed commits:

   api :  2 commit(s) 
   core :  1 commit(s) 

  ✓ api
  ✓ core

Done: 2 pushed
" "$NOLK" push --force
expect_output "nothing left" "Scanning: $WS
All repos up to date. Nothing to push.
" "$NOLK" push

for answer in "YES" "yes please" "Y" " y "; do
  setup
  out=$(printf '%s\n' "$answer" | "$NOLK" push)
  expect_contains "Push 3 commit(s) to 2 repo(s)? [y/N] 
  ✓ api
  ✓ core

Done: 2 pushed" "$out"
done
for answer in "" "n" "yess" "no yes"; do
  setup
  out=$(printf '%s\n' "$answer" | "$NOLK" push)
  expect_contains "Push 3 commit(s) to 2 repo(s)? [y/N] Aborted." "$out"
  [ "$(git -C "$WS/api" rev-list --count '@{u}..HEAD')" = 2 ] || fail "nothing pushed on '$answer'"
done

# A rejected push: printed with the failure of git push only, counted.
setup
other=$WORK/clones/core-x && git clone -q "$WORK/remotes/core.git" "$other" 2>/dev/null
echo o >"$other/o.txt" && git -C "$other" add . && git -C "$other" commit -qm other && git -C "$other" push -q 2>/dev/null
expect_output "one push fails" "Scanning: $WS

2 repo(s) with unpushed commits:

   api :  2 commit(s) 
   core :  1 commit(s) 

  ✓ api
  ✗ core: exit status 1

Done: 1 pushed, 1 failed
" "$NOLK" push --force

finish
