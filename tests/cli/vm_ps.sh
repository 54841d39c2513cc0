#!/usr/bin/env bash
# vm ps, stop and logs over a state file written by hand: ages, the image
# column, partial identifiers and names, and state files of odd shapes.
source "$(dirname "$0")/common.sh"

cat >"$BIN/qemu-system-x86_64" <<'FAKE'
#!/usr/bin/env bash
exit 0
FAKE
chmod +x "$BIN/qemu-system-x86_64"
mkdir -p "$HOME/.nolk"
state=$HOME/.nolk/containers.json
ago() { date -u -d "$1" +%Y-%m-%dT%H:%M:%S.5Z; }
sleep 0.01 & gone=$!; wait $gone  # a process id that no longer runs
long=/var/lib/nolk/images/project-disk1.qcow2  # 40 bytes
[ ${#long} -eq 40 ] || fail "fixture path is ${#long} bytes"
cat >"$state" <<JSON
{
  "containers": {
    "ab12cdef": {"id": "ab12cdef", "name": "web", "image": "$long", "status": "stopped", "pid": 101,
                 "started_at": "$(ago '-3 days -5 seconds')", "ports": {"8080": 80}, "memory": 1024, "cpus": 1},
    "cd34ef01": {"id": "cd34ef01", "name": "abacus", "image": "small.iso", "status": "error", "pid": 102,
                 "started_at": "$(ago '-90 minutes')"},
    "ee56ff78": {"id": "ee56ff78", "name": "db", "image": "db.raw", "status": "running", "pid": $gone,
                 "started_at": "$(ago '-47 hours')"},
    "ff000001": {"id": "ff000001", "image": "odd.vmdk", "status": "paused", "pid": 104,
                 "started_at": "$(TZ=Etc/GMT-2 date -d '-50 hours' +%Y-%m-%dT%H:%M:%S+02:00)"}
  }
}
JSON

expect_output "only stopped VMs (the running one is gone)" "No running containers
" "$NOLK" vm ps
grep -q '"status": "stopped"' <(grep -A4 '"ee56ff78": {' "$state") || fail "the gone VM was not marked stopped"
out=$("$NOLK" vm ps -a)
expect_output "ps -a" "ID        NAME    IMAGE                           STATUS   STARTED  PID
--        ----    -----                           ------   -------  ---
ab12cdef  web     .../images/project-disk1.qcow2  stopped  3d       101
cd34ef01  abacus  small.iso                       error    1h       102
ee56ff78  db      db.raw                          stopped  1d       $gone
ff000001          odd.vmdk                        paused   2d       104
" printf '%s\n' "$out"

# Partial identifiers and names; stopped VMs still count.
expect_output "ambiguous prefix" "multiple containers match 'ab', be more specific
" "$NOLK" vm stop ab
expect_output "ambiguous logs" "multiple containers match 'ab', be more specific
" "$NOLK" vm logs ab
expect_output "name prefix" "Stopping: cd34ef01
failed to stop container: container is not running: cd34ef01
" "$NOLK" vm stop abac
expect_output "no logs for a VM without a file" "failed to get logs: no logs available for container: ab12cdef
" "$NOLK" vm logs web
mkdir -p "$HOME/.nolk/logs"
printf 'line 1\nline 2\n' >"$HOME/.nolk/logs/ab12cdef.log"
expect_output "whole log" "line 1
line 2
" "$NOLK" vm logs ab12

# The file is rewritten whole, the ports kept as an object keyed by text.
grep -q '"ports": {' "$state" && grep -q '"8080": 80' "$state" || fail "ports not kept: $(cat "$state")"

# Odd state files.
printf '{}' >"$state"
expect_output "empty object" "No containers
" "$NOLK" vm ps -a
printf '{"containers": null}' >"$state"
expect_output "null table" "No containers
" "$NOLK" vm ps -a
printf '{"containers": {' >"$state"
out=$("$NOLK" vm ps 2>&1)
expect_contains "failed to initialize container manager: failed to load state: " "$out"
[ "$(cat "$state")" = '{"containers": {' ] || fail "a bad state file was overwritten"

finish
