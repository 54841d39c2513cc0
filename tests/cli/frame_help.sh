#!/usr/bin/env bash
# The command frame: help of groups, dispatch of unknown words, flag errors,
# exit status and error stream.
source "$(dirname "$0")/common.sh"

banner="nolk 0.1.0 - CLI for Go/PHP development, multi-repo management, and deployment
"

root_help="${banner}
Available commands:

   dev       Development tools for Nolk Framework 
   build     Build projects with auto-detection and cross-compilation 
   work      Multi-repo git operations 
   health    Quick health check across all repos 
   issues    List open issues across all repos 
   reviews   List PRs needing review across all repos 
   commit    Claude-assisted commits across repos 
   push      Push commits across all repos 
   pull      Pull updates across all repos 
   impact    Show impact of changing a repo 
   docs      Documentation management 
   ci        Check CI status across all repos 
   setup     Clone all repos from registry 
   doctor    Check development environment 
   pkg       Package management for nolk-* repos 
   release   Build and publish releases 
   vm        LinuxKit VM management 
   php       Laravel/PHP development tools 
   sdk       Generate and manage API SDKs 
   test      Run tests with coverage 

Flags:

  -help
    	Get help on the 'nolk' command.

"
dev_help="${banner}
nolk dev - Development tools for Nolk Framework
Available commands:

   api             Tools for managing service APIs 
   sync            Synchronizes the public service APIs with their internal implementations. 
   tasks           List available tasks from nolk-agentic 
   task            Show task details or auto-select a task 
   task:update     Update task status or progress 
   task:complete   Mark a task as completed 
   task:commit     Auto-commit changes with task reference 
   task:pr         Create a pull request for a task 
   install         Download and install the dev environment image 
   boot            Start the dev environment 
   stop            Stop the dev environment 
   status          Show dev environment status 
   shell           Connect to the dev environment 
   serve           Mount project and start dev server 
   test            Run tests in the dev environment 
   claude          Start sandboxed Claude session 
   update          Check for and apply updates 

Flags:

  -help
    	Get help on the 'nolk dev' command.

"
api_help="${banner}
nolk dev api - Tools for managing service APIs
Available commands:

   sync   Synchronizes the public service APIs with their internal implementations. 

Flags:

  -help
    	Get help on the 'nolk dev api' command.

"

expect_output "root help" "$root_help" "$NOLK"
expect_output "root --help" "$root_help" "$NOLK" --help
expect_output "unknown first word gives root help" "$root_help" "$NOLK" nosuchcommand
expect_output "dev help" "$dev_help" "$NOLK" dev
expect_output "dev with unknown word" "$dev_help" "$NOLK" dev nosuchcommand
expect_output "dev api help" "$api_help" "$NOLK" dev api
expect_status 0 "$NOLK" dev api

# help of a command with flags: printed, not run
work_help=$("$NOLK" work --help)
expect_contains "${banner}
nolk work - Multi-repo git operations
" "$work_help"
expect_contains "  -help
    	Get help on the 'nolk work' command." "$work_help"
"$NOLK" work --help >"$WORK/a"; "$NOLK" work -help >"$WORK/b"
cmp -s "$WORK/a" "$WORK/b" || fail "-help and --help differ"

# -h is no alias: the flag error, on stderr, exit 1
out=$("$NOLK" work -h 2>"$WORK/err"); status=$?
[ "$status" -eq 1 ] || fail "work -h exit status $status"
[ -z "$out" ] || fail "work -h wrote to stdout: $out"
expect_output "flag error text" "Error: flag provided but not defined: -h
See 'nolk work --help' for usage
" cat "$WORK/err"

# piped help holds no escape sequences
if printf '%s' "$root_help$work_help" | grep -q $'\x1b'; then fail "escape sequence in piped output"; fi

finish
