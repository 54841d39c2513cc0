#!/usr/bin/env bash
# vm run -d, ps and stop with the real QEMU: a tiny disk that boots nothing
# keeps the VM up at its firmware; its SSH forward listens on 127.0.0.1 only
# and stop leaves no hypervisor behind.
source "$(dirname "$0")/common.sh"
require qemu-system-x86_64
state=$HOME/.nolk/containers.json
image=$WORK/img/disk.raw
mkdir -p "$WORK/img"
truncate -s 1M "$image"

# A process that has ended, left unreaped where process 1 does not reap,
# counts as gone.
alive() { kill -0 "$1" 2>/dev/null && ! grep -q '^[0-9]* ([^)]*) Z' "/proc/$1/stat" 2>/dev/null; }
hypervisors() {  # the live processes running this test's image
  local p n=0
  for p in $(pgrep -f -- "$image"); do alive "$p" && n=$((n + 1)); done
  echo "$n"
}
field() { grep -o "\"$1\": [^,]*" "$state" | head -1 | sed "s/\"$1\": //; s/\"//g"; }
listening() {  # hex local addresses listening on the port, from /proc/net/tcp and tcp6
  awk -v port="$(printf ':%04X' "$1")" '$4 == "0A" && substr($2, length($2) - 4) == port { print $2 }' \
    /proc/net/tcp /proc/net/tcp6 2>/dev/null
}
cleanup() {
  for p in $(pgrep -f -- "$image"); do kill -9 "$p" 2>/dev/null; done
  rm -rf "$WORK"
}
trap cleanup EXIT

# A port nothing listens on.
for _ in $(seq 50); do
  port=$((20000 + RANDOM % 30000))
  [ -z "$(listening "$port")" ] && break
done

"$NOLK" vm run -d --name tiny --memory 64 --ssh-port "$port" "$image" >"$WORK/out" 2>"$WORK/err" ||
  fail "vm run -d: $(cat "$WORK/out" "$WORK/err")"
[ ! -s "$WORK/err" ] || fail "vm run -d wrote errors: $(cat "$WORK/err")"
id=$(field id)
pid=$(field pid)
expect_contains "Started: $id
PID: $pid
" "$(cat "$WORK/out")"
[ "$(field status)" = running ] || fail "state file status: $(field status)"
alive "$pid" || fail "QEMU is not running: $(cat "$HOME/.nolk/logs/$id.log")"
tr '\0' ' ' <"/proc/$pid/cmdline" | grep -q -- "-monitor none -accel " || fail "command line: $(tr '\0' ' ' <"/proc/$pid/cmdline")"

expect_contains "$id  tiny  ...$(printf '%s' "$image" | tail -c 27)  running  " "$("$NOLK" vm ps)"

# The forward: QEMU has set it up by the time its firmware prints.
wait_until 60 eval '[ -n "$(listening "$port")" ]'
expect_output "SSH forward on the loopback address only" "0100007F:$(printf '%04X' "$port")
" listening "$port"

expect_output "stop" "Stopping: $id
Stopped
" "$NOLK" vm stop tiny
alive "$pid" && fail "QEMU still runs after stop"
[ "$(hypervisors)" = 0 ] || fail "a hypervisor is left: $(pgrep -a -f -- "$image")"
[ "$(field status)" = stopped ] || fail "state file status after stop: $(field status)"
expect_output "ps after stop" "No running containers
" "$NOLK" vm ps

finish
