# Shared by the php_dev_* tests: a Laravel project, fake service programs
# and helpers to run `php dev` in the background.
#   laravel_project DIR           artisan and a composer.json requiring laravel/framework
#   fake_service NAME             a long-running fake that logs argv to $BIN/NAME.log,
#                                 notes its process group in $WORK/groups and prints "NAME ARGS"
#   start_dev OUT ARGS...         runs `nolk php dev ARGS` in the background (pid in $dev_pid)
#   live_group_members            the processes of the noted groups that are not zombies
#   expect_no_members_left DESC   fails unless those processes are gone (killed ones
#                                 may take a moment to end)
laravel_project() {
  mkdir -p "$1"
  : >"$1/artisan"
  printf '{"require":{"laravel/framework":"^11.0"}}\n' >"$1/composer.json"
}

fake_service() {
  local name=$1
  cat >"$BIN/$name" <<FAKE
#!/usr/bin/env bash
for a in "\$@"; do printf '%s\n' "\$a"; done >>"$BIN/$name.log"
echo -- >>"$BIN/$name.log"
case "\$*" in *horizon:terminate*|*shutdown*) exit 0 ;; esac
echo "\$(ps -o pgid= -p \$\$ | tr -d ' ')" >>"$WORK/groups"
echo "$name \$*"
while :; do sleep 0.1; done
FAKE
  chmod +x "$BIN/$name"
}

start_dev() {
  local out=$1; shift
  "$NOLK" php dev "$@" >"$out" 2>&1 &
  dev_pid=$!
}

live_group_members() {
  [ -f "$WORK/groups" ] || return 0
  local groups
  groups=$(sort -u "$WORK/groups" | tr '\n' ' ')
  ps -eo pid=,pgid=,stat= | while read -r pid pgid stat; do
    case " $groups " in *" $pgid "*) case "$stat" in Z*) ;; *) echo "$pid" ;; esac ;; esac
  done
}

expect_no_members_left() {
  wait_until 20 eval '[ -z "$(live_group_members)" ]' && return 0
  local left
  left=$(live_group_members)
  fail "processes left $1: $left"
  ps -o pid,pgid,stat,args -p "$(echo $left | tr ' ' ',')" >&2
}

# Replaces the clock of each log line with TT:TT:TT.
mask_clock() { sed -E 's/^[0-9]{2}:[0-9]{2}:[0-9]{2} /TT:TT:TT /'; }
# Replaces process ids with N.
mask_pids() { sed -E 's/\[pid [0-9]+\]/[pid N]/'; }
