# A workspace registry and a fake gh for the issues, reviews and ci tests
# (sourced after common.sh). The fake answers per repository from files:
#   $GH_ANSWERS/<issue|pr|run>/<repo>.json   standard output
#   $GH_ANSWERS/<issue|pr|run>/<repo>.err    standard error
#   $GH_ANSWERS/<issue|pr|run>/<repo>.exit   exit status (default 0)
# and logs each call's argv, one argument per line and "--", to $BIN/gh.log.
GH_ANSWERS=$WORK/gh
mkdir -p "$GH_ANSWERS/issue" "$GH_ANSWERS/pr" "$GH_ANSWERS/run"
cat >"$BIN/gh" <<FAKE
#!/usr/bin/env bash
{ for a in "\$@"; do printf '%s\n' "\$a"; done; echo --; } >>"$BIN/gh.log"
kind=\$1 repo=
while [ \$# -gt 0 ]; do
  if [ "\$1" = --repo ]; then repo=\${2#*/}; fi
  shift
done
base=$GH_ANSWERS/\$kind/\$repo
[ -f "\$base.json" ] && cat "\$base.json"
[ -f "\$base.err" ] && cat "\$base.err" >&2
exit \$(cat "\$base.exit" 2>/dev/null || echo 0)
FAKE
chmod +x "$BIN/gh"

# registry NAME...: $WORK/ws/repos.yaml with org "acme" and these repositories.
registry() {
  mkdir -p "$WORK/ws"
  { echo "version: 1"; echo "org: acme"; echo "base_path: $WORK/ws"; echo "repos:"
    for name in "$@"; do echo "  $name:"; echo "    type: module"; done
  } >"$WORK/ws/repos.yaml"
}

# answer KIND REPO JSON [EXIT [STDERR]]
answer() {
  printf '%s' "$3" >"$GH_ANSWERS/$1/$2.json"
  [ -n "${4:-}" ] && printf '%s' "$4" >"$GH_ANSWERS/$1/$2.exit"
  [ -n "${5:-}" ] && printf '%s' "$5" >"$GH_ANSWERS/$1/$2.err"
  return 0
}

# ago SPEC: an RFC 3339 time SPEC ago ("3 hours", "2 days").
ago() { date -u -d "-$1" +%Y-%m-%dT%H:%M:%SZ; }

# expect_run DESC STATUS STDOUT STDERR cmd...: the exit status and each stream exactly.
expect_run() {
  local desc=$1 status=$2 out=$3 err=$4 got; shift 4
  "$@" >"$WORK/run.out" 2>"$WORK/run.err"
  got=$?
  [ "$got" -eq "$status" ] || fail "$desc: exit status $got, want $status"
  if [ "$(cat "$WORK/run.out"; printf x)" != "${out}x" ]; then
    fail "$desc: standard output"
    diff <(printf '%s' "$out") "$WORK/run.out" >&2
  fi
  if [ "$(cat "$WORK/run.err"; printf x)" != "${err}x" ]; then
    fail "$desc: standard error"
    diff <(printf '%s' "$err") "$WORK/run.err" >&2
  fi
}

# on_tty cmd...: the output of cmd run on a pseudo-terminal without colour,
# with the terminal's "\r\n" line ends turned back into "\n".
on_tty() {
  NO_COLOR=1 script -qec "$(printf '%q ' "$@")" /dev/null </dev/null | sed 's/\r$//'
}

# The progress lines of N repositories named in order, then the clean line.
progress() {
  local label=$1 i=0 n; shift
  n=$#
  for name in "$@"; do i=$((i + 1)); printf '\033[2K\r%s %d/%d %s' "$label" "$i" "$n" "$name"; done
  printf '\033[2K\r'
}

# Runs nolk under a pseudo-terminal (colour on) and prints its output with
# the colour sequences and carriage returns removed, so columns can be
# compared with the plain output.
tty_plain() {
  local cmd
  cmd=$(printf '%q ' "$@")
  env -u NO_COLOR TERM=xterm-256color script -qec "$cmd" /dev/null </dev/null |
    sed -e 's/\x1b\[[0-9;]*m//g' -e 's/\r$//'
}
