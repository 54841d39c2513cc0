#!/usr/bin/env bash
# vm templates (list, show, vars) and vm run --template with a fake linuxkit;
# none of the template commands needs a hypervisor.
source "$(dirname "$0")/common.sh"
NOLK=$(cd "$(dirname "$NOLK")" && pwd)/$(basename "$NOLK")  # some steps run elsewhere

builtin_list=" Available LinuxKit Templates 

NAME          DESCRIPTION
----          -----------
 nolk-dev     Development environment with Go, Node.js, PHP, Docker-in-...
 server-php   Production PHP server with FrankenPHP, Caddy reverse prox..."
hints='
Show template: nolk vm templates show <name>
Show variables: nolk vm templates vars <name>
Run from template: nolk vm run --template <name> --var SSH_KEY="..."
'
expect_output "built-in templates only" "$builtin_list
$hints" "$NOLK" vm templates

expect_output "vars nolk-dev" "Template:  nolk-dev 

Required Variables (no default):
  \${SSH_KEY}

Optional Variables (with defaults):
  \${CPUS} = 2
  \${DATA_SIZE} = 10G
  \${HOSTNAME} = nolk-dev
  \${MEMORY} = 2048

" "$NOLK" vm templates vars nolk-dev
out=$("$NOLK" vm templates vars server-php)
for v in '${APP_NAME} = app' '${DOMAIN} = localhost' '${PHP_MEMORY} = 128M' '${HOSTNAME} = php-server' \
         '${MEMORY} = 512' '${CPUS} = 1' '  ${SSH_KEY}'; do
  expect_contains "$v" "$out"
done

# show prints the carried text unchanged (CRLF lines) and one line feed.
"$NOLK" vm templates show nolk-dev >"$WORK/show.out"
head -c 24 "$WORK/show.out" | grep -q "^Template:  nolk-dev $" || fail "show header: $(head -2 "$WORK/show.out")"
tail -n +3 "$WORK/show.out" >"$WORK/body"
[ "$(grep -c $'\r$' "$WORK/body")" -eq 121 ] || fail "nolk-dev should have 121 CRLF lines"
[ "$(tail -c 3 "$WORK/body" | od -An -c | tr -d ' ')" = '\r\n\n' ] || fail "show should end CRLF then LF"
"$NOLK" vm templates show server-php | tail -n +3 | grep -c $'\r$' | grep -qx 142 || fail "server-php line count"

expect_output "show without name" "template name is required
" "$NOLK" vm templates show
expect_output "vars without name" "template name is required
" "$NOLK" vm templates vars
expect_output "unknown template" "template not found: nope
" "$NOLK" vm templates show nope

# User templates in the home folder.
user=$HOME/.nolk/linuxkit
mkdir -p "$user/dir.yml"
printf '# Fake dev\nkernel: {}\n' >"$user/nolk-dev.yml"
printf '#\n\n# My server\nkernel:\n  image: ${IMG:-x}\n' >"$user/web.yaml"
printf 'kernel:\n  image: ${IMG}\n' >"$user/bare.yml"
printf '# %s\nkernel: {}\n' "$(printf 'd%.0s' $(seq 61))" >"$user/long.yml"
printf '# noise\n' >"$user/notes.txt"
printf 'plain: text\n' >"$user/plain.yml"
expect_output "user templates after the built-in ones" "$builtin_list
 bare         User-defined template
 long         $(printf 'd%.0s' $(seq 57))...
 plain        User-defined template
 web          My server
$hints" "$NOLK" vm templates
expect_output "show a user template" "Template:  web 

#

# My server
kernel:
  image: \${IMG:-x}

" "$NOLK" vm templates show web
expect_contains "Nolk Development Environment Template" "$("$NOLK" vm templates show nolk-dev)"
expect_output "no variables" "Template:  plain 

No variables in this template.
" "$NOLK" vm templates vars plain

# A project folder .nolk/linuxkit, even empty, hides the home one.
mkdir -p "$WORK/proj/.nolk/linuxkit"
(cd "$WORK/proj" && "$NOLK" vm templates >"$WORK/proj.out" 2>&1)
expect_output "empty project templates folder" "$builtin_list
$hints" cat "$WORK/proj.out"
(cd "$WORK/proj" && "$NOLK" vm templates show web >"$WORK/proj.out" 2>&1)
expect_output "home template hidden" "template not found: web
" cat "$WORK/proj.out"

# vm run --template: the variables are checked before anything is built.
fake_program linuxkit 0
expect_output "server-php without vars" "failed to apply template: missing required variables: SSH_KEY, SSH_KEY
" "$NOLK" vm run --template server-php
[ ! -f "$BIN/linuxkit.log" ] || fail "linuxkit ran for a template with missing variables"

# Names that would lead out of the build folder are refused before anything is written.
for bad in ../evil a/b .hidden; do
  expect_output "template name $bad" "invalid template name: $bad
" "$NOLK" vm run --template "$bad" --var SSH_KEY=k
done
[ ! -e "$HOME/.nolk/builds" ] || fail "a refused template name wrote $(ls -R "$HOME/.nolk/builds")"

builds=$HOME/.nolk/builds
cat >"$user/vars.yml" <<'EOF2'
key: "${SSH_KEY}"
empty: "${X:-not-empty}"
kept: "${NOVALUE:-default}"
EOF2
# The fake linuxkit keeps the file it was given and writes <base>-bios.iso.
cat >"$BIN/linuxkit" <<FAKE
#!/usr/bin/env bash
printf '%s\n' "\$@" >"$BIN/linuxkit.argv"
cp "\${@: -1}" "$WORK/built.yml"
touch "\$5-bios.iso"
echo "building \$5"
FAKE
chmod +x "$BIN/linuxkit"
out=$("$NOLK" vm run --template vars --var 'SSH_KEY = "a b"' --var X= --var novalue ignored.iso 2>&1)
expect_output "filled template" 'key: "a b"
empty: ""
kept: "default"
' cat "$WORK/built.yml"
yml=$(sed -n 6p "$BIN/linuxkit.argv")
base=$(sed -n 5p "$BIN/linuxkit.argv")
case "$yml" in "$builds"/nolk-linuxkit-*/vars.yml) ;; *) fail "template file $yml" ;; esac
[ "$base" = "${yml%.yml}" ] || fail "output base $base"
expect_output "linuxkit argv" "build
-format
iso-bios
-name
$base
$yml
" cat "$BIN/linuxkit.argv"
expect_output "run --template without a hypervisor" "Template:  vars 
Building: $yml
building $base
Image: $base-bios.iso

failed to initialize container manager: no hypervisor available: install qemu or hyperkit (macOS)
" printf '%s\n' "$out"
[ -z "$(ls "$builds")" ] || fail "build folder left: $(ls "$builds")"

# With a hypervisor: detached from the built image; the folder still goes.
cat >"$BIN/qemu-system-x86_64" <<FAKE
#!/usr/bin/env bash
printf '%s\n' "\$@" >"$BIN/qemu.argv"
trap 'exit 0' TERM
while :; do sleep 0.05; done
FAKE
chmod +x "$BIN/qemu-system-x86_64"
out=$("$NOLK" vm run -d --name tvm --template vars --var SSH_KEY=k 2>&1) || fail "template run: $out"
expect_contains "Hypervisor: qemu

Started: " "$out"
expect_contains "-cdrom" "$(cat "$BIN/qemu.argv")"
# The VM still reads its image: the folder stays until the VM has ended.
image=$(sed -n '/^-cdrom$/{n;p}' "$BIN/qemu.argv")
case "$image" in "$builds"/nolk-linuxkit-*/vars-bios.iso) ;; *) fail "template image $image" ;; esac
[ -f "$image" ] || fail "the running template VM's image is gone"
"$NOLK" vm stop tvm >/dev/null || fail "stop of the template VM"
[ -z "$(ls "$builds")" ] || fail "build folder left after the VM ended: $(ls "$builds")"

# Build failures leave nothing behind.
fake_program linuxkit 1
out=$("$NOLK" vm run --template vars --var SSH_KEY=k 2>&1)
expect_contains "failed to build image: exit status 1" "$out"
fake_program linuxkit 0
out=$("$NOLK" vm run --template vars --var SSH_KEY=k 2>&1)
expect_contains "no image found after build" "$out"
rm "$BIN/linuxkit"
if [ ! -e /usr/local/bin/linuxkit ] && [ ! -e /opt/homebrew/bin/linuxkit ] && ! command -v linuxkit >/dev/null; then
  out=$("$NOLK" vm run --template vars --var SSH_KEY=k 2>&1)
  expect_contains "failed to build image: linuxkit not found. Install with: brew install linuxkit (macOS) or see https://" "$out"
fi
[ -z "$(ls "$builds")" ] || fail "build folder left after failures: $(ls "$builds")"

finish
