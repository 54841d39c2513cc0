#!/usr/bin/env bash
# php build, serve and shell against fake docker and linuxkit programs.
source "$(dirname "$0")/common.sh"

app=$WORK/shop
mkdir -p "$app"
echo '{"require":{"php":"^8.2","laravel/framework":"^11"}}' >"$app/composer.json"
printf 'APP_NAME="My Shop"\n' >"$app/.env"
echo 'FROM scratch' >"$app/Dockerfile"
# The fake docker keeps a copy of the Dockerfile it is given and writes to
# both of its streams, as the real one does.
cat >"$BIN/docker" <<FAKE
#!/usr/bin/env bash
for a in "\$@"; do printf '%s\n' "\$a"; done >>"$BIN/docker.log"
echo -- >>"$BIN/docker.log"
if [ "\$1" = build ]; then
  cp "\$5" "$WORK/seen-Dockerfile"
  rm -f "$WORK/seen-ignore"; [ -e "\$5.dockerignore" ] && cp "\$5.dockerignore" "$WORK/seen-ignore"
  [ -n "\${DOCKER_WAIT:-}" ] && { echo up >"$WORK/started"; exec sleep 60; }
  echo "building"; echo "#1 load build definition" >&2; echo "built"
  [ -n "\${DOCKER_FAIL:-}" ] && { echo "#2 ERROR: failed to solve" >&2; exit 1; }
fi
if [ "\$1" = ps ]; then printf 'abc111aaaa\nabc222bbbb\ndef333cccc\n'; fi
if [ "\$1" = exec ] && [ "\$3" = abc222bbbb ]; then echo "container is not running" >&2; exit 1; fi
if [ "\$1" = run ] && [ "\$2" = -d ]; then
  echo "Unable to find image locally" >&2; echo "0123456789abcdef0123456789"
elif [ "\$1" = run ]; then
  echo "serving"; echo "caddy: started" >&2
fi
exit 0
FAKE
chmod +x "$BIN/docker"
cd "$app"

# What php build prints, docker's lines from both its streams included.
build_log="PHP: Building Docker image...

PHP Version: 8.2
Laravel: true
Octane: false
Frontend: false
Extensions: bcmath, ctype, fileinfo, mbstring, openssl, pdo_mysql, tokenizer, xml

Image: my-shop:latest

building
#1 load build definition
built
"
expect_streams "php build from APP_NAME" "$build_log
Done: Docker image built successfully
Run with: docker run -p 80:80 -p 443:443 my-shop:latest
" "" "$NOLK" php build
expect_output "docker argv" "build
-t
my-shop:latest
-f
$app/Dockerfile.nolk-generated
$app
--
" cat "$BIN/docker.log"
[ -e "$app/Dockerfile.nolk-generated" ] && fail "generated Dockerfile left behind"
expect_contains "FROM dunglas/frankenphp:latest-php8.2-alpine AS app" "$(cat "$WORK/seen-Dockerfile")"
[ "$(cat "$app/Dockerfile")" = "FROM scratch" ] || fail "project Dockerfile changed"
# No lock file in the project: none is copied.
expect_contains "COPY composer.json ./
" "$(cat "$WORK/seen-Dockerfile")"
# The project has a .env and no .dockerignore: docker gets one beside the
# Dockerfile that leaves secrets and installed folders out.
expect_output "ignore file docker reads" ".env
.git
vendor
node_modules
" cat "$WORK/seen-ignore"
[ -e "$app/Dockerfile.nolk-generated.dockerignore" ] && fail "ignore file left behind"

# Terminated while docker runs: docker is stopped and the generated files go.
mkfifo "$WORK/started"
DOCKER_WAIT=1 "$NOLK" php build >"$WORK/int.out" 2>"$WORK/int.err" &
pid=$!
read -r _ <"$WORK/started"
[ -e "$app/Dockerfile.nolk-generated" ] || fail "no generated Dockerfile while docker runs"
kill -TERM "$pid"
wait "$pid"
[ $? -eq 1 ] || fail "interrupted build: exit status, want 1"
expect_output "interrupted build error" "build failed: docker build failed: signal: terminated
" cat "$WORK/int.err"
for f in Dockerfile.nolk-generated Dockerfile.nolk-generated.dockerignore; do
  [ -e "$app/$f" ] && fail "$f left behind by an interrupted build"
done

rm -f "$BIN/docker.log"
out=$("$NOLK" php build --name MyApp --tag v1 --platform linux/arm64 --no-cache --type other)
expect_contains "Image: MyApp:v1
Platform: linux/arm64
" "$out"
expect_output "flags reach docker" "build
-t
MyApp:v1
-f
$app/Dockerfile.nolk-generated
--platform
linux/arm64
--no-cache
$app
--
" cat "$BIN/docker.log"

# A failing build: docker's whole log on standard output, only nolk's own
# line on standard error, and the generated file still removed.
expect_streams "failing docker build" "$build_log#2 ERROR: failed to solve
" "build failed: docker build failed: exit status 1
" env DOCKER_FAIL=1 "$NOLK" php build
[ -e "$app/Dockerfile.nolk-generated" ] && fail "generated Dockerfile left behind by a failed build"

# LinuxKit, whatever the case of --type.
cat >"$BIN/linuxkit" <<FAKE
#!/usr/bin/env bash
for a in "\$@"; do printf '%s\n' "\$a"; done >>"$BIN/linuxkit.log"
echo -- >>"$BIN/linuxkit.log"
cp "\$6" "$WORK/seen.yml"
echo "Extract kernel image"; echo "Add init containers" >&2
FAKE
chmod +x "$BIN/linuxkit"
expect_streams "php build --type LinuxKit" "PHP: Building LinuxKit image...

Template: server-php
Format: qcow2

Extract kernel image
Add init containers

Done: LinuxKit image built successfully
" "" "$NOLK" php build --type LinuxKit
expect_output "linuxkit argv" "build
-format
qcow2
-name
$app/dist/shop
$app/.nolk-linuxkit.yml
--
" cat "$BIN/linuxkit.log"
[ -e "$app/.nolk-linuxkit.yml" ] && fail "LinuxKit file left behind"
expect_output "empty key line" "    contents: |
      
" tail -n 2 "$WORK/seen.yml"

rm -f "$BIN/linuxkit.log"
expect_streams "unknown template" "PHP: Building LinuxKit image...

Template: web
Format: iso

" "build failed: failed to get template: template not found: web
" "$NOLK" php build --type linuxkit --template web --format iso
[ -e "$BIN/linuxkit.log" ] && fail "linuxkit ran for an unknown template"
expect_status 1 "$NOLK" php build --type linuxkit --template web

# serve
expect_streams "serve detached" "PHP: Running production container...

Image: my-shop:latest
Ports: http://localhost:8080, https://localhost:443

Unable to find image locally
Container started: 0123456789ab
" "" "$NOLK" php serve -d --port 8080
rm -f "$BIN/docker.log"
expect_streams "serve attached" "PHP: Running production container...

Image: web:v2
Ports: http://localhost:80, https://localhost:8443

serving
caddy: started

PHP: Container stopped
" "" "$NOLK" php serve --name web --tag v2 --https-port 8443 --container c1 --env-file .env
expect_output "serve argv" "run
--rm
--name
c1
-p
80:80
-p
8443:443
--env-file
.env
web:v2
--
" cat "$BIN/docker.log"

# shell
rm -f "$BIN/docker.log"
expect_streams "shell by prefix" "PHP: Opening shell in container def...
" "" "$NOLK" php shell def
expect_contains "exec
-it
def333cccc
/bin/sh" "$(cat "$BIN/docker.log")"
expect_streams "shell ambiguous" "PHP: Opening shell in container abc...
" "failed to open shell: multiple containers match 'abc', be more specific
" "$NOLK" php shell abc
# The shell keeps the terminal's own streams.
expect_streams "shell into a stopped container" "PHP: Opening shell in container abc2...
" "container is not running
failed to open shell: exit status 1
" "$NOLK" php shell abc2
expect_streams "shell none" "PHP: Opening shell in container zz...
" "failed to open shell: no container found matching: zz
" "$NOLK" php shell zz
expect_streams "shell without id" "" "container ID or name is required
" "$NOLK" php shell

# Not a PHP project; no name to serve.
mkdir -p "$WORK/empty" && cd "$WORK/empty"
expect_streams "build outside a PHP project" "" "not a PHP project (missing composer.json)
" "$NOLK" php build
expect_streams "serve without a name" "" "--name is required: specify the Docker image name
" "$NOLK" php serve
finish
