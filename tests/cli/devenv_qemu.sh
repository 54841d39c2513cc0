#!/usr/bin/env bash
# dev boot, status and stop with the real QEMU on a small blank qcow2 image,
# which keeps the VM up at its firmware.
source "$(dirname "$0")/common.sh"
source "$(dirname "$0")/devenv_lib.bash"
require qemu-system-x86_64
require qemu-img
# The development VM always forwards host port 2222: one such test at a
# time on this machine.
exec 9>"${TMPDIR:-/tmp}/nolk-test-dev-vm-2222.lock"
flock 9

install_image v1 github
image=$NOLK_IMAGES_DIR/$(image_name)
rm -f "$image"
qemu-img create -q -f qcow2 "$image" 16M || fail "qemu-img create"
alive() { kill -0 "$1" 2>/dev/null && ! grep -q '^[0-9]* ([^)]*) Z' "/proc/$1/stat" 2>/dev/null; }
cleanup() {
  for p in $(pgrep -f -- "$image"); do kill -9 "$p" 2>/dev/null; done
  rm -rf "$WORK"
}
trap cleanup EXIT

expect_output "boot" "Config: 128MB, 1 CPUs

Booting dev environment...

Dev environment running

Connect with: nolk dev shell
SSH port:     2222
" "$NOLK" dev boot --memory 128 --cpus 1
pid=$(grep -o '"pid": [0-9]*' "$HOME/.nolk/containers.json" | grep -o '[0-9]*$')
alive "$pid" || fail "QEMU is not running: $(cat "$HOME"/.nolk/logs/*.log)"

out=$("$NOLK" dev status)
expect_contains "Installed: Yes
Version: v1

Status: Running
Container: " "$out"
expect_contains "Memory: 128MB
CPUs: 1
SSH Port: 2222
Uptime: " "$out"

expect_output "stop" "Stopping dev environment...
Stopped
" "$NOLK" dev stop
alive "$pid" && fail "QEMU still runs after dev stop"
expect_contains "Status: Stopped" "$("$NOLK" dev status)"

finish
