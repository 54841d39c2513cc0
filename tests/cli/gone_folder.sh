#!/usr/bin/env bash
# A working folder that no longer exists: every command that needs it fails
# with the getwd error, prints nothing on stdout, and never falls back to the
# home folder's registry.
source "$(dirname "$0")/common.sh"
require git

# A home registry whose repository has a commit to push: it must stay unpushed.
git_repo "$HOME/Code/brennik/home" >/dev/null
git init -q --bare -b main "$WORK/home.git"
git -C "$HOME/Code/brennik/home" remote add origin "$WORK/home.git"
git -C "$HOME/Code/brennik/home" push -q -u origin main 2>/dev/null
echo more >>"$HOME/Code/brennik/home/README.md"
git -C "$HOME/Code/brennik/home" commit -qam more
printf 'base_path: %s\nrepos:\n  home: {}\n' "$HOME/Code/brennik" >"$HOME/Code/brennik/repos.yaml"

gone() { # desc want-stderr nolk-args...
  local desc=$1 want=$2; shift 2
  local out err
  out=$(cd "$WORK/gone" && rmdir "$WORK/gone" && "$NOLK" "$@" 2>"$WORK/err" </dev/null; printf x)
  err=$(cat "$WORK/err"; printf x)
  [ "${out%x}" = "" ] || { fail "$desc: stdout"; printf '%s' "${out%x}" >&2; }
  [ "${err%x}" = "$want" ] || { fail "$desc: stderr"; diff <(printf '%s' "$want") <(printf '%s' "${err%x}") >&2; }
}

scan_failed="failed to scan directory: getwd: no such file or directory
"
for cmd in "push --force" "work --status" "health" "pull"; do
  mkdir -p "$WORK/gone"
  # shellcheck disable=SC2086
  gone "$cmd" "$scan_failed" $cmd
done
[ "$(git -C "$WORK/home.git" rev-list --count main)" = 1 ] || fail "the home registry's repository was pushed"

mkdir -p "$WORK/gone"
gone "impact" "impact analysis requires repos.yaml with dependency information
" impact home
mkdir -p "$WORK/gone"
gone "build" "failed to get working directory: getwd: no such file or directory
" build
mkdir -p "$WORK/gone"
gone "build with a type" "failed to get working directory: getwd: no such file or directory
" build --type go --targets linux/amd64
finish
