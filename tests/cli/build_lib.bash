# Shared by the build_*.sh tests: a warm Go build cache that outlives $WORK,
# no signing settings from the environment, and a small Go program.
export GOCACHE=${NOLK_TEST_GOCACHE:-${TMPDIR:-/tmp}/nolk-test-gocache}
export GOFLAGS= GOPROXY=off GOTOOLCHAIN=local CGO_ENABLED=0
unset GPG_KEY_ID CODESIGN_IDENTITY APPLE_ID APPLE_TEAM_ID APPLE_APP_PASSWORD

# go_program DIR: a stdlib-only program printing "hello" in DIR.
go_program() {
  mkdir -p "$1"
  printf 'module example.com/hello\n\ngo 1.19\n' >"$1/go.mod"
  printf 'package main\n\nimport "fmt"\n\nfunc main() { fmt.Println("hello") }\n' >"$1/main.go"
}

# The first bytes of a file in hex: "7f454c46" for ELF.
magic() { head -c "${2:-4}" "$1" | od -An -tx1 | tr -d ' \n'; }

# Replaces every 64-digit hex checksum with <sum>.
sums() { sed -E 's/[0-9a-f]{64}/<sum>/g'; }
