#!/usr/bin/env bash
# test --help: the long description with its examples and the flags.
source "$(dirname "$0")/common.sh"

expect_output "test help" "nolk 0.1.0 - CLI for Go/PHP development, multi-repo management, and deployment

nolk test - Run tests with coverage
Runs Go tests with coverage reporting.

Sets MACOSX_DEPLOYMENT_TARGET=26.0 to suppress linker warnings on macOS.

Examples:
  nolk test                        # Run all tests with coverage summary
  nolk test --verbose              # Show test output as it runs
  nolk test --coverage             # Show detailed per-package coverage
  nolk test --pkg ./pkg/...        # Test specific packages
  nolk test --run TestName         # Run specific test by name
  nolk test --short                # Skip long-running tests
  nolk test --race                 # Enable race detector
  nolk test --json                 # Output JSON for CI/agents

Flags:

  -coverage
    	Show detailed per-package coverage
  -help
    	Get help on the 'nolk test' command.
  -json
    	Output JSON for CI/agents
  -pkg string
    	Package pattern to test (default: ./...)
  -race
    	Enable race detector (-race)
  -run string
    	Run only tests matching this regex (-run)
  -short
    	Skip long-running tests (-short)
  -verbose
    	Show test output as it runs (-v)

" "$NOLK" test --help

# The root lists test last.
root=$("$NOLK" 2>&1)
last=$(printf '%s\n' "$root" | grep '^   [a-z]' | tail -1)
expect_contains "   test " "$last"
finish
