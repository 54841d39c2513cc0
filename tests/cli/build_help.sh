#!/usr/bin/env bash
# build, build from-path and build pwa help; build comes first on the root.
source "$(dirname "$0")/common.sh"
banner="nolk 0.1.0 - CLI for Go/PHP development, multi-repo management, and deployment"

expect_output "build help" "$banner

nolk build - Build projects with auto-detection and cross-compilation
Builds the current project with automatic type detection.
Supports Go, Wails, Docker, LinuxKit, and Taskfile projects.
Configuration can be provided via .nolk/build.yaml or command-line flags.

Examples:
  nolk build                       # Auto-detect and build
  nolk build --type docker         # Build Docker image
  nolk build --type linuxkit       # Build LinuxKit image
  nolk build --type linuxkit --config linuxkit.yml --format qcow2-bios

Available commands:

   from-path   Build from a local directory. 
   pwa         Build from a live PWA URL. 

Flags:

  -archive
    	Create archives (tar.gz for linux/darwin, zip for windows) - default: true (default true)
  -checksum
    	Generate SHA256 checksums and CHECKSUMS.txt - default: true (default true)
  -ci
    	CI mode - minimal output with JSON artifact list at the end
  -config string
    	Config file path (for linuxkit: YAML config, for docker: Dockerfile)
  -format string
    	Output format for linuxkit (iso-bios, qcow2-bios, raw, vmdk)
  -help
    	Get help on the 'nolk build' command.
  -image string
    	Docker image name (e.g., brennik/nolk-devops)
  -no-sign
    	Skip all code signing
  -notarize
    	Enable macOS notarization (requires Apple credentials)
  -output string
    	Output directory for artifacts (default: dist)
  -push
    	Push Docker image after build (default: false)
  -targets string
    	Comma-separated OS/arch pairs (e.g., linux/amd64,darwin/arm64)
  -type string
    	Builder type (go, wails, docker, linuxkit, taskfile) - auto-detected if not specified

" "$NOLK" build --help

expect_output "from-path help" "$banner

nolk build from-path - Build from a local directory.
Flags:

  -help
    	Get help on the 'nolk build from-path' command.
  -path string
    	The path to the static web application files.

" "$NOLK" build from-path -help

expect_output "pwa help" "$banner

nolk build pwa - Build from a live PWA URL.
Flags:

  -help
    	Get help on the 'nolk build pwa' command.
  -url string
    	The URL of the PWA to build.

" "$NOLK" build pwa --help

# A bad flag names the command path.
expect_output "undefined flag" "Error: flag provided but not defined: -h
See 'nolk build --help' for usage
" "$NOLK" build -h

# build is the first family on the root, right after dev.
first=$("$NOLK" 2>&1 | grep '^   [a-z]' | sed -n 2p)
expect_contains "   build " "$first"
finish
