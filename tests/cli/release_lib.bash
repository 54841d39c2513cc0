# Shared by the release_*.sh end-to-end tests: a warm Go build cache that
# outlives $WORK, a tagged Go project, and a fake gh that records its argv.
export GOCACHE=${NOLK_TEST_GOCACHE:-${TMPDIR:-/tmp}/nolk-test-gocache}
export GOFLAGS= GOPROXY=off GOTOOLCHAIN=local CGO_ENABLED=0
unset GPG_KEY_ID CODESIGN_IDENTITY APPLE_ID APPLE_TEAM_ID APPLE_APP_PASSWORD

# go_tool DIR: a stdlib-only program in a repository with the tags v1.0.0 and
# v1.1.0 (on HEAD), the origin on the source host, conventional commits.
go_tool() {
  mkdir -p "$1" && cd "$1" || return 1
  git init -q -b main
  printf 'module example.com/tool\n\ngo 1.19\n' >go.mod
  git add go.mod && git commit -qm "feat: module" && git tag v1.0.0
  printf 'package main\n\nimport "fmt"\n\nfunc main() { fmt.Println("tool") }\n' >main.go
  git add main.go && git commit -qm "fix(main): print the name"
  git commit -q --allow-empty -m "feat!: new output"
  git commit -q --allow-empty -m "Tidy up"
  git tag v1.1.0
  git remote add origin git@github.com:acme/tool.git
}

# fake_gh [auth-text]: gh answering --version, auth status and release
# create/upload; each call's argv lands in $BIN/gh.log, one argument a line.
fake_gh() {
  local auth=${1:-"  ✓ Logged in to github.com account tester"}
  cat >"$BIN/gh" <<FAKE
#!/usr/bin/env bash
for a in "\$@"; do printf '%s\n' "\$a"; done >>"$BIN/gh.log"
echo -- >>"$BIN/gh.log"
case "\$1" in
  --version) echo "gh version 2.40.0" ;;
  auth) printf '%s\n' $(printf '%q' "$auth") ;;
  release) echo "https://github.com/acme/tool/releases/tag/\$3" ;;
esac
exit 0
FAKE
  chmod +x "$BIN/gh"
}
