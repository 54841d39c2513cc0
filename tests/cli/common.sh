# Shared by the black-box tests: source it first.
#   $NOLK   the built binary (set by CTest; defaults to build/release/nolk)
#   $WORK   a fresh folder, removed at exit
#   $BIN    a folder of fake programs, first on PATH
# Helpers:
#   expect_output "desc" "expected text" cmd args...   stdout must equal the text exactly
#   expect_streams "desc" "stdout" "stderr" cmd args...  each stream must equal its text exactly
#   expect_status N cmd args...                         exit status must be N
#   expect_contains "needle" "haystack"
#   fake_program NAME [exit-status] [stdout-text]       logs argv (one per line, then "--") to $BIN/NAME.log
#   require PROGRAM                                     skip (77) when missing
#   git_repo DIR                                        a repository with one commit on main
#   wait_for TEXT FILE [SECONDS]                        until FILE holds TEXT, woken by each write
#   wait_until SECONDS CMD ARGS...                      until CMD succeeds (a state no file tells)
set -uo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
NOLK=${NOLK:-$here/../../build/release/nolk}
WORK=$(mktemp -d "${TMPDIR:-/tmp}/nolk-cli-XXXXXX")
trap 'rm -rf "$WORK"' EXIT
BIN=$WORK/bin
mkdir -p "$BIN"
# The search path holds the fakes, then the host's programs without the ones
# nolk looks for itself (hypervisors, the PHP stack, container and hosting
# tools): a test gets one of those only through `require` or a fake, so it
# behaves the same whether or not the host has them installed.
HOST_PATH=$PATH
SYS=$WORK/sys
mkdir -p "$SYS"
_nolk_dirs=()
IFS=: read -ra _nolk_path <<<"$HOST_PATH"
for _d in "${_nolk_path[@]}"; do
  case "$_d" in /*) [ -d "$_d" ] && _nolk_dirs+=("$_d"/*) ;; esac
done
ln -s "${_nolk_dirs[@]}" "$SYS/" 2>/dev/null
(cd "$SYS" && rm -f qemu-system-* qemu-img hyperkit php php[0-9]* redis-server redis-cli \
  mkcert composer phpunit pest pint phpstan paratest docker gh claude linuxkit codesign \
  xcrun wails3 socat task npm npx frankenphp oapi-codegen openapi-python-client \
  openapi-typescript-codegen)
unset _nolk_dirs _nolk_path _d
export PATH="$BIN:$SYS"
export HOME=$WORK/home
mkdir -p "$HOME"
export NO_COLOR=1
export GIT_CONFIG_NOSYSTEM=1
export GIT_AUTHOR_NAME=Tester GIT_AUTHOR_EMAIL=tester@example.com
export GIT_COMMITTER_NAME=Tester GIT_COMMITTER_EMAIL=tester@example.com
git config --global init.defaultBranch main 2>/dev/null
git config --global user.name Tester
git config --global user.email tester@example.com
failures=0

fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

expect_output() {
  local desc=$1 expected=$2; shift 2
  local actual
  actual=$("$@" 2>&1; printf x)
  actual=${actual%x}
  if [ "$actual" != "$expected" ]; then
    fail "$desc"
    diff <(printf '%s' "$expected") <(printf '%s' "$actual") >&2 || true
  fi
}

expect_stdout() {
  local desc=$1 expected=$2; shift 2
  local actual
  actual=$("$@" 2>/dev/null; printf x)
  actual=${actual%x}
  if [ "$actual" != "$expected" ]; then
    fail "$desc"
    diff <(printf '%s' "$expected") <(printf '%s' "$actual") >&2 || true
  fi
}

expect_streams() {
  local desc=$1 want_out=$2 want_err=$3; shift 3
  local got_out got_err errfile=$WORK/.stderr
  got_out=$("$@" 2>"$errfile"; printf x)
  got_out=${got_out%x}
  got_err=$(cat "$errfile"; printf x)
  got_err=${got_err%x}
  if [ "$got_out" != "$want_out" ]; then
    fail "$desc (stdout)"
    diff <(printf '%s' "$want_out") <(printf '%s' "$got_out") >&2 || true
  fi
  if [ "$got_err" != "$want_err" ]; then
    fail "$desc (stderr)"
    diff <(printf '%s' "$want_err") <(printf '%s' "$got_err") >&2 || true
  fi
}

expect_status() {
  local want=$1; shift
  "$@" >/dev/null 2>&1
  local got=$?
  [ "$got" -eq "$want" ] || fail "exit status $got, want $want: $*"
}

expect_contains() {
  case "$2" in *"$1"*) ;; *) fail "output lacks: $1"; printf '%s\n' "$2" >&2 ;; esac
}

expect_not_contains() {
  case "$2" in *"$1"*) fail "output holds: $1"; printf '%s\n' "$2" >&2 ;; *) ;; esac
}

fake_program() {
  local name=$1 status=${2:-0} text=${3:-}
  cat >"$BIN/$name" <<FAKE
#!/usr/bin/env bash
for a in "\$@"; do printf '%s\n' "\$a"; done >>"$BIN/$name.log"
echo -- >>"$BIN/$name.log"
printf '%s' $(printf '%q' "$text")
exit $status
FAKE
  chmod +x "$BIN/$name"
}

# require PROGRAM: the host's PROGRAM on the search path, or skip (77) when the host lacks it.
require() {
  command -v "$1" >/dev/null 2>&1 && return 0
  local host
  host=$(PATH=$HOST_PATH command -v "$1" 2>/dev/null) || { echo "skipped: $1 missing"; exit 77; }
  ln -sf "$host" "$SYS/$1"
}

git_repo() {
  mkdir -p "$1" && git -C "$1" init -q -b main && echo x >"$1/README.md" &&
    git -C "$1" add . && git -C "$1" commit -qm init
}

# The limits below only bound a failure: a loaded machine may be slow.
wait_for() {
  local text=$1 file=$2 limit=${3:-30}
  grep -qF -- "$text" "$file" 2>/dev/null && return 0
  # tail follows the file by inotify and ends once grep has its line.
  (set +o pipefail; timeout "$limit" tail -n +1 -F "$file" 2>/dev/null | grep -qF -m 1 -- "$text") ||
    { fail "timed out waiting for: $text"; cat "$file" >&2 2>/dev/null; return 1; }
}

wait_until() {
  local limit=$1 i=0; shift
  until "$@"; do
    i=$((i + 1))
    [ "$i" -gt $((limit * 20)) ] && return 1
    sleep 0.05
  done
}

# Call at the end of each test.
finish() {
  [ "$failures" -eq 0 ] || { echo "$failures failure(s)" >&2; exit 1; }
  exit 0
}
