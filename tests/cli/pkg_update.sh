#!/usr/bin/env bash
# pkg outdated and pkg update: fetch and count behind the upstream, pull
# --ff-only, the repositories that are not there or cannot be counted or
# pulled, and the words that name no registered repository.
source "$(dirname "$0")/common.sh"
source "$(dirname "$0")/pkg_lib.bash"

for r in gamma delta; do bare acme "$r"; done
WS=$WORK/ws
mkdir -p "$WS"
printf 'org: acme\nbase_path: %s\nrepos:\n  broken: {}\n  delta: {}\n  gamma: {}\n  missing: {}\n' "$WS" >"$WS/repos.yaml"
for r in gamma delta; do "$REAL_GIT" clone -q "$REMOTES/acme/$r.git" "$WS/$r"; done
"$REAL_GIT" init -q -b main "$WS/broken"   # no commit, no upstream
# Two commits reach gamma's remote from elsewhere; outdated must fetch them.
other=$WORK/other
"$REAL_GIT" clone -q "$REMOTES/acme/gamma.git" "$other"
for i in 1 2; do echo "$i" >"$other/f$i" && "$REAL_GIT" -C "$other" add . && "$REAL_GIT" -C "$other" commit -qm "up $i"; done
"$REAL_GIT" -C "$other" push -q origin main 2>/dev/null
cd "$WS"

rm -f "$BIN/git.log"
expect_output "outdated" "Outdated: Checking for updates...

  ↓  gamma  (2 commits behind)

Summary: 1 outdated, 1 up to date

Update with: nolk pkg update --all
" "$NOLK" pkg outdated
log=$(calls git)
expect_contains "-C
$WS/gamma
fetch
--quiet
--
-C
$WS/gamma
rev-list
--count
HEAD..@{u}
--" "$log"
expect_not_contains "$WS/missing" "$log"

expect_output "no word, no --all" "specify package name or use --all
" "$NOLK" pkg update
expect_status 1 "$NOLK" pkg update
for word in ../gamma "a/b" .. "x;y"; do
  out=$("$NOLK" pkg update "$word" 2>&1)
  expect_contains "invalid package name" "$out"
done
[ -e "$BIN/git.log" ] && fail "a refused word reached git: $(calls git)"

# Words in their order, registered or not.
expect_output "named packages" "Update: Updating 2 package(s)

  ○ nothere (not installed)
  ↓ delta... up to date

Done: 1 updated, 1 skipped, 0 failed
" "$NOLK" pkg update nothere delta
expect_output "pull argv" "-C
$WS/delta
pull
--ff-only
--
" calls git

# --all takes every registered repository and ignores the words.
out=$("$NOLK" pkg update --all nothere)
expect_contains "Update: Updating 4 package(s)

  ↓ broken... ✗
      " "$out"
expect_contains "  ↓ delta... up to date
  ↓ gamma... ✓
  ○ missing (not installed)

Done: 2 updated, 1 skipped, 1 failed" "$out"
expect_not_contains "nothere" "$out"
[ -f "$WS/gamma/f2" ] || fail "gamma not pulled"
expect_status 0 "$NOLK" pkg update broken

# Every count that succeeds says 0 or fails: all up to date.
expect_output "up to date" "Outdated: Checking for updates...


Done: All packages up to date
" "$NOLK" pkg outdated
printf 'base_path: %s\nrepos:\n  broken: {}\n' "$WS" >"$WORK/broken.yaml"
mkdir -p "$WORK/b" && cp "$WORK/broken.yaml" "$WORK/b/repos.yaml" && cd "$WORK/b"
expect_output "every count fails" "Outdated: Checking for updates...


Done: All packages up to date
" "$NOLK" pkg outdated

finish
