#!/usr/bin/env bash
# The help of the four release commands, byte for byte.
source "$(dirname "$0")/common.sh"

banner="nolk 0.1.0 - CLI for Go/PHP development, multi-repo management, and deployment
"

expect_output "release help" "$banner
nolk release - Build and publish releases
Builds release artifacts, generates changelog, and publishes to GitHub.
Configuration can be provided via .nolk/release.yaml or command-line flags.

Available commands:

   init        Initialize release configuration 
   changelog   Generate changelog 
   version     Show or set version 

Flags:

  -draft
    	Create release as a draft
  -dry-run
    	Preview release without publishing
  -help
    	Get help on the 'nolk release' command.
  -prerelease
    	Mark release as a prerelease
  -target string
    	Release target (sdk)
  -version string
    	Version to release (e.g., v1.2.3)

" "$NOLK" release --help

expect_output "release init help" "$banner
nolk release init - Initialize release configuration
Creates a .nolk/release.yaml configuration file interactively.

Flags:

  -help
    	Get help on the 'nolk release init' command.

" "$NOLK" release init -help

expect_output "release changelog help" "$banner
nolk release changelog - Generate changelog
Generates a changelog from conventional commits.

Flags:

  -from string
    	Starting ref (default: previous tag)
  -help
    	Get help on the 'nolk release changelog' command.
  -to string
    	Ending ref (default: HEAD)

" "$NOLK" release changelog --help

expect_output "release version help" "$banner
nolk release version - Show or set version
Shows the determined version or validates a version string.

Flags:

  -help
    	Get help on the 'nolk release version' command.

" "$NOLK" release version --help

finish
