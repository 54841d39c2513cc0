# Fixtures for the setup and pkg tests (sourced after common.sh): local bare
# repositories under $REMOTES/<org>/<repo>.git stand for the hosting service;
# the real git reaches them through url.<base>.insteadOf for the SSH and the
# HTTPS addresses, and a fake gh clones with the real git as gh does.
#   bare ORG REPO          a bare repository with one commit
#   gh.log / git.log       each call's argv, one per line, then "--"
# The fake gh reads:
#   GH_LOGGED_IN=1         "gh auth status" says "Logged in"
#   GH_CLONE_FAIL=TEXT     "gh repo clone" prints TEXT and fails
#   GH_LIST_FAIL=TEXT      "gh repo list" prints TEXT and fails
#   $WORK/gh-list.json     what "gh repo list" prints otherwise
#   GH_NOTICE=TEXT         "gh repo list" also prints TEXT on its stderr
# git is the real one behind a wrapper that logs its argv (and, with
#   GIT_CLONE_FAIL=TEXT, makes "git clone" print TEXT and fail).
require git
REAL_GIT=$(command -v git)
REMOTES=$WORK/remotes
mkdir -p "$REMOTES"
"$REAL_GIT" config --global url."$REMOTES/".insteadOf "git@github.com:"
"$REAL_GIT" config --global --add url."$REMOTES/".insteadOf "https://github.com/"

bare() {
  local seed=$WORK/seed-$1-$2
  mkdir -p "$REMOTES/$1"
  "$REAL_GIT" init -q --bare -b main "$REMOTES/$1/$2.git"
  "$REAL_GIT" init -q -b main "$seed"
  echo "$2" >"$seed/README.md"
  "$REAL_GIT" -C "$seed" add . && "$REAL_GIT" -C "$seed" commit -qm init
  "$REAL_GIT" -C "$seed" push -q "$REMOTES/$1/$2.git" main 2>/dev/null
  rm -rf "$seed"
}

cat >"$BIN/gh" <<FAKE
#!/usr/bin/env bash
{ for a in "\$@"; do printf '%s\n' "\$a"; done; echo --; } >>"$BIN/gh.log"
case "\$1 \$2" in
  "auth status")
    if [ -n "\${GH_LOGGED_IN:-}" ]; then echo "  ✓ Logged in to github.com account tester" >&2; exit 0; fi
    echo "You are not logged into any GitHub hosts. To log in, run: gh auth login" >&2; exit 1 ;;
  "repo clone")
    if [ -n "\${GH_CLONE_FAIL:-}" ]; then echo "\$GH_CLONE_FAIL" >&2; exit 1; fi
    exec "$REAL_GIT" clone "\$3" "\$4" ;;
  "repo list")
    [ -n "\${GH_NOTICE:-}" ] && echo "\$GH_NOTICE" >&2
    if [ -n "\${GH_LIST_FAIL:-}" ]; then echo "\$GH_LIST_FAIL" >&2; exit 1; fi
    cat "$WORK/gh-list.json" ;;
  *) echo "fake gh: unexpected \$*" >&2; exit 2 ;;
esac
FAKE
cat >"$BIN/git" <<FAKE
#!/usr/bin/env bash
{ for a in "\$@"; do printf '%s\n' "\$a"; done; echo --; } >>"$BIN/git.log"
if [ "\$1" = clone ] && [ -n "\${GIT_CLONE_FAIL:-}" ]; then echo "\$GIT_CLONE_FAIL" >&2; exit 128; fi
exec "$REAL_GIT" "\$@"
FAKE
chmod +x "$BIN/gh" "$BIN/git"

# calls NAME: the logged argv of every call, then an empty log.
calls() { cat "$BIN/$1.log" 2>/dev/null; rm -f "$BIN/$1.log"; }
