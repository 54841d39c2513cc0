#!/usr/bin/env bash
# nolk test over a real Go module: the summary, the coverage table, JSON,
# verbose output, and the failures (no go.mod, no go tool).
source "$(dirname "$0")/common.sh"
require go
export GOFLAGS=-mod=mod GOCACHE=${GOCACHE:-$(go env GOCACHE)}

# a: two of three statements covered; b: no tests; c: one failing test.
mod=$WORK/mod
mkdir -p "$mod/a" "$mod/b" "$mod/c"
printf 'module example.com/fixture\n\ngo 1.19\n' >"$mod/go.mod"
cat >"$mod/a/a.go" <<'GO'
package a

func Used(x int) int {
	if x > 0 {
		return 1
	}
	return 0
}
GO
cat >"$mod/a/a_test.go" <<'GO'
package a

import "testing"

func TestUsed(t *testing.T) {
	if Used(1) != 1 {
		t.Fatal("bad")
	}
}
GO
printf 'package b\n\nfunc B() {}\n' >"$mod/b/b.go"
printf 'package c\n\nfunc C() int { return 1 }\n' >"$mod/c/c.go"
cat >"$mod/c/c_test.go" <<'GO'
package c

import "testing"

func TestBroken(t *testing.T) { t.Fatal("broken") }
GO
cd "$mod"

expect_output "passing package with coverage" "Test: Running tests
  Package: ./a/...

  ✓ 1 passed

  Coverage: 66.7%

PASS All tests passed
" "$NOLK" test --pkg ./a/...

expect_output "a failing package" "Test: Running tests
  Package: ./...

  ✓ 1 passed  ✗ 1 failed  ○ 1 skipped

  Failed packages:
    ✗ example.com/fixture/c

  Coverage: 66.7%

FAIL Tests failed
tests failed
" "$NOLK" test
expect_status 1 "$NOLK" test

expect_output "coverage table and filter" "Test: Running tests
  Package: ./...
  Filter:  TestUsed

  ✓ 2 passed  ○ 1 skipped

  Coverage by package:
    a  66.7%
    c  0.0%

    Average33.4%

PASS All tests passed
" "$NOLK" test --coverage --run TestUsed

json='{
  "passed": 1,
  "failed": 1,
  "skipped": 1,
  "coverage": 66.7,
  "exit_code": 1,
  "failed_packages": [
    "example.com/fixture/c"
  ]
}
'
expect_stdout "JSON" "$json" "$NOLK" test --json
# Verbose JSON shows nothing while running: the JSON alone.
expect_output "verbose JSON" "${json}tests failed
" "$NOLK" test --verbose --json

# Verbose passes the tool's output through on the way.
out=$("$NOLK" test --verbose --pkg ./a/... 2>&1)
expect_contains "=== RUN   TestUsed" "$out"
expect_contains "--- PASS: TestUsed" "$out"
expect_contains "PASS All tests passed" "$out"
expect_not_contains "Coverage:" "$out"
out=$("$NOLK" test --verbose --coverage --pkg ./a/... 2>&1)
expect_contains "=== RUN   TestUsed" "$out"
expect_contains "  Coverage by package:
    a  66.7%

    Average66.7%

PASS All tests passed" "$out"

# Only packages without test files: no counts, no coverage, a pass.
expect_output "no test files" "Test: Running tests
  Package: ./b/...


PASS All tests passed
" "$NOLK" test --pkg ./b/...

# No go tool on the search path: no counts, a failure; JSON says -1.
mkdir -p "$WORK/nogo"
expect_output "go missing" "Test: Running tests
  Package: ./...


FAIL Tests failed
tests failed
" env PATH="$WORK/nogo" "$NOLK" test
expect_stdout "go missing, JSON" '{
  "passed": 0,
  "failed": 0,
  "skipped": 0,
  "exit_code": -1,
  "failed_packages": []
}
' env PATH="$WORK/nogo" "$NOLK" test --json

# A failed package name that does not print whole is quoted with escapes.
mkdir -p "$WORK/oddgo"
cat >"$WORK/oddgo/go" <<'GO'
#!/bin/sh
printf 'FAIL\tex/c\302\240d [build failed]\nFAIL\n'
exit 1
GO
chmod +x "$WORK/oddgo/go"
expect_stdout "odd package name, JSON" '{
  "passed": 0,
  "failed": 1,
  "skipped": 0,
  "exit_code": 1,
  "failed_packages": [
    "ex/c\u00a0d"
  ]
}
' env PATH="$WORK/oddgo" "$NOLK" test --json

# Outside a Go project: the error alone, nothing on standard output.
mkdir -p "$WORK/plain" && cd "$WORK/plain"
expect_output "no go.mod" "no go.mod found - run from a Go project directory
" "$NOLK" test
expect_stdout "no go.mod, stdout" "" "$NOLK" test --json
finish
