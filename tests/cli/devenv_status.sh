#!/usr/bin/env bash
# dev status of a running VM: identifier, resources and uptime.
source "$(dirname "$0")/common.sh"
source "$(dirname "$0")/devenv_lib.bash"
fake_qemu
install_image latest cdn
"$BIN/qemu-system-x86_64" -drive file=x.qcow2,format=qcow2 &
vm=$!
trap 'kill $vm 2>/dev/null; rm -rf "$WORK"' EXIT

state() { # id started-at
  mkdir -p "$HOME/.nolk"
  printf '{"containers": {"%s": {"id": "%s", "name": "nolk-dev", "image": "x.qcow2", "status": "running", "pid": %d, "started_at": "%s", "memory": 2048, "cpus": 3}}}' \
    "$1" "$1" "$vm" "$2" >"$HOME/.nolk/containers.json"
}
ago() { date -u -d "-$1 seconds" +%Y-%m-%dT%H:%M:%SZ; }

for c in "90 1m" "$((25 * 3600)) 1d 1h" "$((3 * 3600 + 5 * 60)) 3h 5m" "150 2m"; do
  secs=${c%% *} want=${c#* }
  state 0123456789abcdef "$(ago "$secs")"
  expect_output "uptime of $secs seconds" "Dev Environment Status

Installed: Yes
Version: latest

Status: Running
Container: 01234567
Memory: 2048MB
CPUs: 3
SSH Port: 2222
Uptime: $want
" "$NOLK" dev status
done

state abc "$(ago 10)"
expect_contains "Container: abc
" "$("$NOLK" dev status)"

finish
