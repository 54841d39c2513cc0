#!/usr/bin/env bash
# nolk build with the Docker, LinuxKit and Task builders (fake tools): image
# references pass the archive and checksum steps, an empty artifact list
# prints null in CI mode, the flags reach the builders.
source "$(dirname "$0")/common.sh"
source "$(dirname "$0")/build_lib.bash"

mkdir -p "$WORK/svc" && cd "$WORK/svc"
echo 'FROM scratch' >Dockerfile
fake_program docker 0

expect_output "docker build" "Build: Building project
  Type:    docker
  Output:  dist
  Binary:  svc
  Targets: linux/amd64

Building Docker image: svc
  Platforms: linux/amd64
  Tags: ghcr.io/svc:latest
Success: Built 1 artifact(s)

  ✓ ghcr.io/svc:latest (linux/amd64)

Sign: Signing binaries...

Archive: Creating archives...
  ✓ ghcr.io/svc:latest (linux/amd64)

Checksum: Computing checksums...
" "$NOLK" build --type docker --targets linux/amd64
[ ! -e dist/CHECKSUMS.txt ] || fail "a list for an image reference"

# The settings' project name is the version; --image, --push and --config reach docker.
mkdir -p .nolk && printf 'project:\n  name: "1.2.0"\n' >.nolk/build.yaml
echo 'FROM scratch' >Other.Dockerfile
: >"$BIN/docker.log"
expect_stdout "docker ci" '[
  {
    "Path": "ghcr.io/acme/svc:latest",
    "OS": "linux",
    "Arch": "arm64",
    "Checksum": ""
  }
]
' sh -c "\"$NOLK\" build --type docker --targets linux/arm64 --image acme/svc --push --config Other.Dockerfile --ci | sed -n '/^\\[/,\$p'"
log=$(cat "$BIN/docker.log")
expect_contains "-t
ghcr.io/acme/svc:1.2.0
-f
Other.Dockerfile
--build-arg
VERSION=1.2.0
--push
$WORK/svc
--" "$log"
rm -rf .nolk

# LinuxKit with only non-Linux targets builds nothing: JSON null.
fake_program linuxkit 0
echo 'kernel: {}' >linuxkit.yml
expect_stdout "linuxkit nothing" "Skipping darwin/arm64 (LinuxKit only supports Linux)
null
" "$NOLK" build --type linuxkit --targets darwin/arm64 --ci
# --format is split at commas and passed through.
cat >"$BIN/linuxkit" <<FAKE
#!/usr/bin/env bash
for a in "\$@"; do printf '%s\n' "\$a"; done >>"$BIN/linuxkit.log"
echo -- >>"$BIN/linuxkit.log"
while [ \$# -gt 0 ]; do case \$1 in -format) f=\$2;; -name) n=\$2;; -dir) d=\$2;; esac; shift; done
case \$f in iso-bios) ext=.iso;; qcow2-bios) ext=.qcow2;; *) ext=.\${f%%-*};; esac
: >"\$d/\$n\$ext"
FAKE
: >"$BIN/linuxkit.log"
out=$("$NOLK" build --type linuxkit --targets linux/amd64 --format iso-bios,qcow2-bios --archive=false --no-sign 2>&1)
expect_contains "Building LinuxKit image: svc-amd64 (iso-bios, amd64)
Building LinuxKit image: svc-amd64 (qcow2-bios, amd64)" "$out"
expect_contains "  ✓ dist/svc-amd64.iso (linux/amd64)
  ✓ dist/svc-amd64.qcow2 (linux/amd64)" "$out"
expect_contains "  ✓ dist/CHECKSUMS.txt" "$out"

# Task without targets in the settings: its outputs, found in dist.
rm -rf dist
cat >"$BIN/task" <<FAKE
#!/usr/bin/env bash
for a in "\$@"; do printf '%s\n' "\$a"; done >>"$BIN/task.log"
echo -- >>"$BIN/task.log"
mkdir -p dist && echo bin >"dist/svc-\$GOOS-\$GOARCH"
FAKE
chmod +x "$BIN/task"
out=$("$NOLK" build --type taskfile --targets linux/amd64 --no-sign 2>&1)
expect_contains "Running task build for linux/amd64" "$out"
expect_contains "  ✓ dist/svc-linux-amd64 (linux/amd64)" "$out"
expect_output "task argv" "build
GOOS=linux
GOARCH=amd64
OUTPUT_DIR=dist
NAME=svc
--
" cat "$BIN/task.log"
finish
