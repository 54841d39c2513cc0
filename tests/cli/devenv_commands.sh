#!/usr/bin/env bash
# The dev environment commands: registration, help, and the machine without
# a hypervisor.
source "$(dirname "$0")/common.sh"
source "$(dirname "$0")/devenv_lib.bash"
for p in hyperkit qemu-system-x86_64; do
  command -v "$p" >/dev/null && { echo "skipped: $p is installed"; exit 77; }
done

help=$("$NOLK" dev --help)
expect_contains "   install         Download and install the dev environment image 
   boot            Start the dev environment 
   stop            Stop the dev environment 
   status          Show dev environment status 
   shell           Connect to the dev environment 
   serve           Mount project and start dev server 
   test            Run tests in the dev environment 
   claude          Start sandboxed Claude session 
   update          Check for and apply updates 
" "$help"

expect_contains "nolk dev boot - Start the dev environment
Boots the dev environment VM.

Examples:
  nolk dev boot
  nolk dev boot --memory 8192 --cpus 4
  nolk dev boot --fresh

Flags:
" "$("$NOLK" dev boot --help)"
expect_contains "  -cpus int
    	Number of CPUs (default: 2)
  -fresh
    	Stop existing and start fresh
  -help
    	Get help on the 'nolk dev boot' command.
  -memory int
    	Memory in MB (default: 4096)" "$("$NOLK" dev boot --help)"
expect_contains "Downloads the platform-specific dev environment image.

The image includes Go, PHP, Node.js, Python, Docker, and Claude CLI.
Downloads are cached at ~/.nolk/images/

Examples:
  nolk dev install
" "$("$NOLK" dev install --help)"
expect_contains "  -auth value
    	Selective auth forwarding (gh,anthropic,ssh,git)" "$("$NOLK" dev claude --help)"
expect_contains "  -apply
    	Download and apply the update" "$("$NOLK" dev update --help)"
expect_contains "  -name string
    	Run named test command from .nolk/test.yaml" "$("$NOLK" dev test --help)"
expect_contains "  -path string
    	Subdirectory to serve
  -port int
    	Port to serve on (default: 8000)" "$("$NOLK" dev serve --help)"
expect_contains "  -console
    	Use serial console instead of SSH" "$("$NOLK" dev shell --help)"

install_image v1 github
for c in install boot stop status shell serve test claude update; do
  expect_output "dev $c without hypervisor" "devops.New: failed to create container manager: no hypervisor available: install qemu or hyperkit (macOS)
" "$NOLK" dev "$c"
  expect_status 1 "$NOLK" dev "$c"
done

mkdir -p "$HOME/.nolk" && printf 'images:\n  source: [cdn]\n' >"$HOME/.nolk/config.yaml"
out=$("$NOLK" dev status 2>&1)
expect_contains "devops.New: failed to load config: " "$out"
expect_contains "images.source" "$out"

finish
