# Workspace fixtures for the work/commit/push/pull/health tests (sourced after
# common.sh). Repositories live under $WS, their bare remotes under $WORK/remotes.
WS=$WORK/ws
mkdir -p "$WS" "$WORK/remotes" "$WORK/clones"

# repo NAME: a repository with one commit, pushed to its own bare remote.
repo() {
  local name=$1
  git_repo "$WS/$name" >/dev/null
  git init -q --bare -b main "$WORK/remotes/$name.git"
  git -C "$WS/$name" remote add origin "$WORK/remotes/$name.git"
  git -C "$WS/$name" push -q -u origin main 2>/dev/null
}

# ahead NAME N: N local commits not pushed.
ahead() {
  local i
  for ((i = 1; i <= $2; i++)); do
    echo "$i" >"$WS/$1/ahead-$i.txt"
    git -C "$WS/$1" add . && git -C "$WS/$1" commit -qm "ahead $i"
  done
}

# behind NAME N: N commits pushed from another clone, then fetched.
behind() {
  local other=$WORK/clones/$1-$RANDOM i
  git clone -q "$WORK/remotes/$1.git" "$other" 2>/dev/null
  for ((i = 1; i <= $2; i++)); do
    echo "$i" >"$other/upstream-$i.txt"
    git -C "$other" add . && git -C "$other" commit -qm "upstream $i"
  done
  git -C "$other" push -q origin main 2>/dev/null
  git -C "$WS/$1" fetch -q
}

# modified NAME FILE / untracked NAME FILE / staged NAME FILE
modified() { echo changed >>"$WS/$1/${2:-README.md}"; }
untracked() { echo new >"$WS/$1/$2"; }
staged() { echo staged >"$WS/$1/$2" && git -C "$WS/$1" add "$2"; }

# A fake claude that records its argv and folder and, when CLAUDE_COMMITS is
# set, commits everything in the folder.
fake_claude() {
  cat >"$BIN/claude" <<'FAKE'
#!/usr/bin/env bash
{ for a in "$@"; do printf '%s\n' "$a"; done; echo "cwd=$PWD"; echo --; } >>"$(dirname "$0")/claude.log"
echo "claude working in $(basename "$PWD")"
if [ -n "${CLAUDE_STDIN:-}" ]; then cat >>"$CLAUDE_STDIN"; fi
if [ -n "${CLAUDE_COMMITS:-}" ]; then git add -A && git commit -qm "claude commit"; fi
exit "${CLAUDE_EXIT:-0}"
FAKE
  chmod +x "$BIN/claude"
}

# Runs nolk under a pseudo-terminal (colour on) and prints its output with
# the escape sequences and carriage returns removed.
tty_plain() {
  local cmd
  cmd=$(printf '%q ' "$@")
  env -u NO_COLOR TERM=xterm-256color script -qec "$cmd" /dev/null </dev/null |
    sed -e 's/\x1b\[[0-9;]*m//g' -e 's/\r$//'
}
