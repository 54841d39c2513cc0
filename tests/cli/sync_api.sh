#!/usr/bin/env bash
# nolk dev sync and dev api sync: the public alias files of a service project.
source "$(dirname "$0")/common.sh"

P=github.com/brennik/nolk/pkg
header() {
  printf '// package %s provides the public API for the %s service.\npackage %s\n\nimport (\n' "$1" "$1" "$1"
  printf '\t// Import the internal implementation with an alias.\n\timpl "%s/%s"\n\n' "$P" "$1"
  printf '\t// Import the nolk contracts to re-export the interface.\n\t"%s/nolk"\n)\n\n' "$P"
}
footer() { printf '\n\n// %s is the public interface for the %s service.\ntype %s = nolk.%s\n' "$2" "$1" "$2" "$2"; }

# Outside a project: the error, nothing written.
mkdir -p "$WORK/empty" && cd "$WORK/empty"
expect_output "no pkg folder" "Error: failed to read pkg directory: open pkg: no such file or directory
" "$NOLK" dev sync
expect_status 1 "$NOLK" dev api sync
[ -z "$(ls -A)" ] || fail "wrote something outside a project"

# A project: one service with its main file, one without, the contracts
# package and a plain file.
mkdir -p "$WORK/proj/pkg/auth" "$WORK/proj/pkg/billing" "$WORK/proj/pkg/nolk" && cd "$WORK/proj"
cat >pkg/auth/auth.go <<'GO'
// Package auth signs users in.
package auth

import "errors"

// Service signs users in.
type Service struct{ secret string }

const Version = "1.2"

var ErrDenied = errors.New("denied")

func New() *Service { return &Service{} }

func (s *Service) Login(user string) error { return ErrDenied }

type session struct{}

var cache = map[string]string{}

func helper() {}
GO
echo 'package billing' >pkg/billing/service.go
printf 'package nolk\n\ntype Auth interface{}\n' >pkg/nolk/nolk.go
echo 'not a service' >pkg/NOTES.md

# Symbols come out in no defined order; compare the blocks as a set.
block() {
  case $1 in
  type) printf '\n// %s is the public type for the %s service. It is a type alias\n// to the underlying implementation, making it transparent to the user.\ntype %s = impl.%s\n\n' "$2" "$2" "$2" "$2" ;;
  const) printf '\n// %s is a public constant that points to the real constant in the implementation package.\nconst %s = impl.%s\n\n' "$2" "$2" "$2" ;;
  var) printf '\n// %s is a public variable that points to the real variable in the implementation package.\nvar %s = impl.%s\n\n' "$2" "$2" "$2" ;;
  func) printf '\n// %s is a public function that points to the real function in the implementation package.\nvar %s = impl.%s\n\n' "$2" "$2" "$2" ;;
  esac
}
expect_output "success line" "Public APIs synchronized successfully.
" "$NOLK" dev sync
[ -f auth/auth.go ] || fail "auth/auth.go not written"
[ ! -e billing ] || fail "billing written without its main file"
[ ! -e nolk ] || fail "the contracts package written"
[ ! -e NOTES.md ] || fail "a plain file taken for a service"
got=$(cat auth/auth.go; printf x)
got=${got%x}
head_text=$(header auth; printf x)
head_text=${head_text%x}
foot_text=$(footer auth Auth; printf x)
foot_text=${foot_text%x}
case $got in "$head_text"*"$foot_text") ;; *) fail "header or footer differs"; printf '%s' "$got" >&2 ;; esac
middle=${got#"$head_text"}
middle=${middle%"$foot_text"}
for b in "type Service" "const Version" "var ErrDenied" "func New"; do
  text=$(block $b; printf x)
  text=${text%x}
  case $middle in *"$text"*) middle=${middle/"$text"/} ;; *) fail "block $b missing" ;; esac
done
[ -z "$middle" ] || { fail "more than the four blocks"; printf '%s' "$middle" >&2; }
expect_not_contains "Login" "$got"
expect_not_contains "helper" "$got"
expect_not_contains "session" "$got"
if command -v gofmt >/dev/null; then gofmt -e auth/auth.go >/dev/null || fail "generated file is not Go"; fi
stat -c %a auth/auth.go | grep -qx 644 || fail "mode $(stat -c %a auth/auth.go)"

# dev api sync does the same, and replaces the file whole.
cp auth/auth.go "$WORK/first.go"
printf '%*s' 9000 '' >auth/auth.go
expect_output "dev api sync" "Public APIs synchronized successfully.
" "$NOLK" dev api sync
cmp -s auth/auth.go "$WORK/first.go" || fail "dev api sync differs from dev sync"

# No exported declarations: the header, the imports and the interface alias.
mkdir -p pkg/internal && printf 'package internal\n\nfunc run() {}\n' >pkg/internal/internal.go
"$NOLK" dev sync >/dev/null
{ header internal; footer internal Internal; } >"$WORK/want.go"
cmp -s "$WORK/want.go" internal/internal.go || { fail "empty service"; diff "$WORK/want.go" internal/internal.go >&2; }

# A main file that does not parse stops the run there; earlier ones stay.
mkdir -p pkg/zeta && printf 'package zeta\n\nfunc Z() {}\n' >pkg/zeta/zeta.go
mkdir -p pkg/broken && printf 'package broken\n\nfunc (\n' >pkg/broken/broken.go
rm -rf auth zeta
expect_output "parse failure" "Error: error getting symbols for service 'broken': pkg/broken/broken.go:4:1: expected ')', found EOF
" "$NOLK" dev sync
[ -f auth/auth.go ] || fail "auth (before broken) not written"
[ ! -e zeta ] || fail "zeta (after broken) written"

# A plain file where the output folder belongs.
rm -rf pkg/broken && : >zeta
out=$("$NOLK" dev sync 2>&1)
expect_contains "Error: error generating public API file for service 'zeta': mkdir zeta" "$out"
rm -f zeta

# Names beyond ASCII: exported by Go's rule on the first character, the
# interface title-cased by letters; a main file that starts with a byte order
# mark parses.
mkdir -p pkg/élan
printf '\xef\xbb\xbfpackage élan\n\ntype Ärger struct{}\n\nconst Ωmega = 1\n\nvar été = 2\n\nfunc ñame() {}\n\ntype ǅx int\n' >pkg/élan/élan.go
expect_output "Unicode names" "Public APIs synchronized successfully.
" "$NOLK" dev sync
{ header élan; block type Ärger; block const Ωmega; footer élan Élan; } >"$WORK/want-a.go"
{ header élan; block const Ωmega; block type Ärger; footer élan Élan; } >"$WORK/want-b.go"
cmp -s "$WORK/want-a.go" élan/élan.go || cmp -s "$WORK/want-b.go" élan/élan.go ||
  { fail "Unicode service"; diff "$WORK/want-a.go" élan/élan.go >&2; }

# A service folder whose name is no Go identifier is refused by name and
# nothing is written for it.
mkdir -p pkg/my-svc && printf 'package mysvc\n\nfunc A() {}\n' >pkg/my-svc/my-svc.go
"$NOLK" dev sync >"$WORK/out" 2>"$WORK/err"
[ $? -eq 1 ] || fail "my-svc: exit status"
expect_output "my-svc refused" "Error: service name 'my-svc' is not a Go identifier
" cat "$WORK/err"
[ -s "$WORK/out" ] && fail "my-svc: standard output: $(cat "$WORK/out")"
[ ! -e my-svc ] || fail "my-svc written"

finish
