#!/usr/bin/env bash
# vm run, ps, logs, stop and exec against a fake qemu that records its argv,
# prints a boot line and stays running until it is signalled.
source "$(dirname "$0")/common.sh"

fake_hypervisor() {  # NAME [exit-status-right-away]
  local quit=${2:-}
  cat >"$BIN/$1" <<FAKE
#!/usr/bin/env bash
printf '%s\n' "\$@" >"$BIN/$1.argv"
echo "booting \$\$"
echo "kernel warning" >&2
if [ -n "$quit" ]; then exit $quit; fi
trap 'echo "got TERM"; exit 0' TERM
while :; do sleep 0.05; done
FAKE
  chmod +x "$BIN/$1"
}
state=$HOME/.nolk/containers.json
end_vms() {  # the detached fakes outlive nolk: end the ones this test started
  [ -f "$state" ] && for pid in $(grep -o '"pid": [0-9]*' "$state" | grep -o '[0-9]*$'); do
    kill -9 "$pid" 2>/dev/null
  done
  rm -f "$state"
}
cleanup() {
  end_vms
  rm -rf "$WORK"
}
trap cleanup EXIT
alive() {  # a zombie left where process 1 does not reap counts as gone
  kill -0 "$1" 2>/dev/null && ! grep -q '^[0-9]* ([^)]*) Z' "/proc/$1/stat" 2>/dev/null
}
field() { grep -o "\"$1\": [^,]*" "$state" | head -1 | sed "s/\"$1\": //; s/\"//g"; }
# The accelerator QEMU gets here: kvm when the device opens read-write.
if { exec 3<>/dev/kvm; } 2>/dev/null; then accel=kvm; exec 3>&-; else accel=tcg; fi

# No hypervisor: every command but templates needs one.
for args in "ps" "stop abc" "logs abc" "exec abc ls" "run img.iso"; do
  expect_output "no hypervisor: vm $args" \
    "failed to initialize container manager: no hypervisor available: install qemu or hyperkit (macOS)
" "$NOLK" vm $args
done
# Missing arguments come first.
expect_output "run without image" "image path is required (or use --template)
" "$NOLK" vm run
expect_output "stop without id" "container ID is required
" "$NOLK" vm stop
expect_output "logs without id" "container ID is required
" "$NOLK" vm logs
expect_output "exec with one word" "container ID and command are required
" "$NOLK" vm exec abc
expect_status 1 "$NOLK" vm stop

fake_hypervisor qemu-system-x86_64
mkdir -p "$WORK/img"
touch "$WORK/img/disk.qcow2" "$WORK/img/vm.tar" "$WORK/img/boot.iso"

# Images that can't run leave no record.
expect_output "missing image" "Image: $WORK/img/none.iso
Hypervisor: qemu

failed to run container: image not found: $WORK/img/none.iso
" "$NOLK" vm run "$WORK/img/none.iso"
expect_output "tar image" "Image: $WORK/img/vm.tar
Hypervisor: qemu

failed to run container: unsupported image format: $WORK/img/vm.tar
" "$NOLK" vm run "$WORK/img/vm.tar"
[ ! -f "$state" ] || fail "a failed run wrote the state file"
expect_output "ps with no state" "No running containers
" "$NOLK" vm ps
expect_output "ps -a with no state" "No containers
" "$NOLK" vm ps -a

# Detached with the defaults.
out=$("$NOLK" vm run -d "$WORK/img/disk.qcow2" 2>&1)
id=$(field id)
pid=$(field pid)
[[ $id =~ ^[0-9a-f]{8}$ ]] || fail "identifier $id"
expect_output "detached run" "Image: $WORK/img/disk.qcow2
Hypervisor: qemu

Started: $id
PID: $pid

Use 'nolk vm logs $id' to view output
Use 'nolk vm stop $id' to stop
" printf '%s\n' "$out"
expect_output "qemu argv with the defaults" "-m
1024
-smp
1
-drive
file=$WORK/img/disk.qcow2,format=qcow2
-nographic
-serial
stdio
-netdev
user,id=net0,hostfwd=tcp:127.0.0.1:2222-:22
-device
virtio-net-pci,netdev=net0
-monitor
none
-accel
$accel
" cat "$BIN/qemu-system-x86_64.argv"
[ "$(field name)" = "$id" ] || fail "name should default to the identifier"
[ "$(field status)" = running ] || fail "status $(field status)"
[ "$(field memory)" = 1024 ] && [ "$(field cpus)" = 1 ] || fail "memory/cpus not recorded"
alive "$pid" || fail "detached VM is not running"
log=$HOME/.nolk/logs/$id.log
wait_for "kernel warning" "$log"
expect_contains "booting $pid" "$(cat "$log")"
expect_contains "kernel warning" "$(cat "$log")"
[ "$(stat -c %a "$HOME/.nolk/logs")" = 755 ] || fail "logs folder mode"
[ "$(stat -c %a "$state")" = 644 ] || fail "state file mode"
[ "$(tail -c 1 "$state")" = "}" ] || fail "state file should end with its brace"

ps_out=$("$NOLK" vm ps)
expect_contains "ID        NAME      IMAGE" "$ps_out"
expect_contains "$id  $id  ...$(printf '%s' "$WORK/img/disk.qcow2" | tail -c 27)  running  " "$ps_out"

expect_output "logs of the VM" "$(cat "$log")
" "$NOLK" vm logs "${id:0:4}"

# Follow: nothing until the VM writes more. The follower is ready once it
# holds the log open at its end.
at_end() {  # PID FILE
  local fd
  for fd in /proc/"$1"/fd/*; do
    [ "$(readlink "$fd")" = "$2" ] || continue
    [ "$(awk '/^pos:/ { print $2 }' "/proc/$1/fdinfo/${fd##*/}" 2>/dev/null)" = "$(stat -c %s "$2")" ] &&
      return 0
  done
  return 1
}
"$NOLK" vm logs -f "$id" >"$WORK/follow.out" 2>&1 &
follower=$!
wait_until 30 at_end "$follower" "$log" || fail "the follower did not open the log at its end"
[ ! -s "$WORK/follow.out" ] || fail "follow printed old output: $(cat "$WORK/follow.out")"
echo "new line" >>"$log"
wait_until 30 test -s "$WORK/follow.out"
kill "$follower" 2>/dev/null; wait "$follower" 2>/dev/null
expect_output "follow shows the new line" "new line
" cat "$WORK/follow.out"

# exec goes over ssh to the forwarded port.
fake_program ssh 0 "hello from vm"
expect_output "exec" "hello from vm" "$NOLK" vm exec "$id" uname all
expect_output "ssh argv" "-p
2222
-o
StrictHostKeyChecking=no
-o
UserKnownHostsFile=/dev/null
-o
LogLevel=ERROR
root@localhost
uname
all
--
" cat "$BIN/ssh.log"
fake_program ssh 5
expect_output "exec: ssh's exit status" "exit status 5
" "$NOLK" vm exec "$id" false

expect_output "stop by prefix" "Stopping: $id
Stopped
" "$NOLK" vm stop "${id:0:3}"
# the kill may take a moment to land
wait_until 20 eval '! alive "$pid"' || fail "VM still running after stop"
[ "$(field status)" = stopped ] || fail "status after stop: $(field status)"
expect_contains "got TERM" "$(cat "$log")"
expect_output "stop of a stopped VM" "Stopping: $id
failed to stop container: container is not running: $id
" "$NOLK" vm stop "$id"
expect_output "exec of a stopped VM" "container is not running: $id
" "$NOLK" vm exec "$id" ls
expect_output "ps hides stopped VMs" "No running containers
" "$NOLK" vm ps
expect_output "no match" "no container found matching: zz
" "$NOLK" vm stop zz

# Log file gone.
rm "$log"
expect_output "logs without a file" "failed to get logs: no logs available for container: $id
" "$NOLK" vm logs "$id"

# An empty VM argument names none, even with one VM recorded.
expect_output "empty VM argument" "no container found matching: 
" "$NOLK" vm stop ''

# A VM whose hypervisor exits at once fails the run with its exit and the
# end of its log; the record ends "error".
fake_hypervisor qemu-system-x86_64 3
end_vms
"$NOLK" vm run -d --name quick --memory 2048 --cpus 4 --ssh-port 2300 "$WORK/img/boot.iso" \
  >"$WORK/out" 2>"$WORK/err"
[ $? -eq 1 ] || fail "a detached run of a hypervisor that ends at once should fail"
id=$(field id)
expect_output "quick run's stdout" "Image: $WORK/img/boot.iso
Name: quick
Hypervisor: qemu

" cat "$WORK/out"
expect_output "quick run's error" "failed to run container: VM exited at start: exit status 3
booting $(field pid)
kernel warning
" cat "$WORK/err"
expect_output "iso argv" "-m
2048
-smp
4
-cdrom
$WORK/img/boot.iso
-boot
d
-nographic
-serial
stdio
-netdev
user,id=net0,hostfwd=tcp:127.0.0.1:2300-:22
-device
virtio-net-pci,netdev=net0
-monitor
none
-accel
$accel
" cat "$BIN/qemu-system-x86_64.argv"
expect_output "ps after the quick exit" "No running containers
" "$NOLK" vm ps
[ "$(field status)" = error ] || fail "quick VM status $(field status)"
expect_contains "quick" "$("$NOLK" vm ps -a)"

# Attached: the output is shown, the record ends stopped or error.
fake_hypervisor qemu-system-x86_64 0
end_vms
out=$("$NOLK" vm run "$WORK/img/disk.qcow2" 2>"$WORK/err")
id=$(field id)
expect_output "attached run" "Image: $WORK/img/disk.qcow2
Hypervisor: qemu

booting $(field pid)

Container stopped: $id
" printf '%s\n' "$out"
expect_output "attached stderr" "kernel warning
" cat "$WORK/err"
[ "$(field status)" = stopped ] || fail "attached status $(field status)"
expect_contains "kernel warning" "$(cat "$HOME/.nolk/logs/$id.log")"
[ "$(grep -c "kernel warning" "$HOME/.nolk/logs/$id.log")" = 1 ] || fail "stderr logged more than once"
# An attached VM that fails fails the run after its closing line.
fake_hypervisor qemu-system-x86_64 2
end_vms
"$NOLK" vm run "$WORK/img/disk.qcow2" >"$WORK/out" 2>"$WORK/err"
[ $? -eq 1 ] || fail "an attached run whose VM fails should fail"
id=$(field id)
expect_output "failed attached run's stdout" "Image: $WORK/img/disk.qcow2
Hypervisor: qemu

booting $(field pid)

Container stopped: $id
" cat "$WORK/out"
expect_output "failed attached run's error" "kernel warning
VM failed: exit status 2
" cat "$WORK/err"
[ "$(field status)" = error ] || fail "failed attached status $(field status)"

# Both hypervisors installed: hyperkit wins.
fake_hypervisor hyperkit
end_vms
out=$("$NOLK" vm run -d --ssh-port 2400 "$WORK/img/disk.qcow2" 2>&1)
expect_contains "Hypervisor: hyperkit" "$out"
expect_output "hyperkit argv" "-m
1024M
-c
1
-A
-u
-s
0:0,hostbridge
-s
31,lpc
-l
com1,stdio
-s
2:0,virtio-blk,$WORK/img/disk.qcow2
-s
3:0,virtio-net,tcp:2400:22
" cat "$BIN/hyperkit.argv"
# exec uses the port the VM was started with.
fake_program ssh 0
rm -f "$BIN/ssh.log"
"$NOLK" vm exec "$(field id)" uptime >/dev/null 2>&1 || fail "exec of the hyperkit VM"
[ "$(sed -n 2p "$BIN/ssh.log")" = 2400 ] || fail "ssh port: $(head -3 "$BIN/ssh.log")"
"$NOLK" vm stop "$(field id)" >/dev/null || fail "stop of the hyperkit VM"

finish
