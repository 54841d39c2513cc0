#!/usr/bin/env bash
# dev boot, stop and status over a fake QEMU that stays up until stopped.
source "$(dirname "$0")/common.sh"
source "$(dirname "$0")/devenv_lib.bash"
fake_qemu

expect_output "status without image" "Dev Environment Status

Installed: No

Install with: nolk dev install
" "$NOLK" dev status

expect_output "boot without image" "dev environment not installed (run 'nolk dev install' first)
" "$NOLK" dev boot
[ ! -e "$BIN/qemu.log" ] || fail "a VM was started without an image"

install_image v1.0.0 github
expect_output "status installed, nothing running" "Dev Environment Status

Installed: Yes
Version: v1.0.0

Status: Stopped

Start with: nolk dev boot
" "$NOLK" dev status

expect_output "stop with nothing running" "Dev environment is not running
" "$NOLK" dev stop
expect_status 0 "$NOLK" dev stop

expect_output "boot defaults" "Config: 4096MB, 2 CPUs

Booting dev environment...

Dev environment running

Connect with: nolk dev shell
SSH port:     2222
" "$NOLK" dev boot --memory -1
args=$(tr '\n' ' ' <"$BIN/qemu.log")
expect_contains "-m 4096 -smp 2 " "$args"
expect_contains "hostfwd=tcp:127.0.0.1:2222-:22" "$args"
expect_contains "file=$NOLK_IMAGES_DIR/$(image_name),format=qcow2" "$args"

expect_output "second boot" "Config: 4096MB, 2 CPUs

Booting dev environment...
dev environment already running (use 'nolk dev stop' first or --fresh)
" "$NOLK" dev boot

out=$("$NOLK" dev status)
expect_contains "Status: Running
Container: " "$out"
expect_contains "Memory: 4096MB
CPUs: 2
SSH Port: 2222
Uptime: " "$out"

: >"$BIN/qemu.log"
expect_output "fresh boot with more memory" "Config: 8192MB, 4 CPUs

Booting dev environment...

Dev environment running

Connect with: nolk dev shell
SSH port:     2222
" "$NOLK" dev boot --memory 8192 --cpus 4 --fresh
expect_contains "-m 8192 -smp 4 " "$(tr '\n' ' ' <"$BIN/qemu.log")"
running=$(grep -c '"status": "running"' "$HOME/.nolk/containers.json")
[ "$running" -eq 1 ] || fail "fresh boot left $running VMs running"
expect_contains "Memory: 8192MB
CPUs: 4" "$("$NOLK" dev status)"

expect_output "stop" "Stopping dev environment...
Stopped
" "$NOLK" dev stop
expect_output "stop again" "Dev environment is not running
" "$NOLK" dev stop

finish
