#!/usr/bin/env bash
# php build, serve and shell against fake docker and linuxkit programs.
source "$(dirname "$0")/common.sh"

app=$WORK/shop
mkdir -p "$app"
echo '{"require":{"php":"^8.2","laravel/framework":"^11"}}' >"$app/composer.json"
printf 'APP_NAME="My Shop"\n' >"$app/.env"
echo 'FROM scratch' >"$app/Dockerfile"
# The fake docker keeps a copy of the Dockerfile it is given.
cat >"$BIN/docker" <<FAKE
#!/usr/bin/env bash
for a in "\$@"; do printf '%s\n' "\$a"; done >>"$BIN/docker.log"
echo -- >>"$BIN/docker.log"
if [ "\$1" = build ]; then cp "\$5" "$WORK/seen-Dockerfile"; echo "building"; fi
if [ "\$1" = ps ]; then printf 'abc111aaaa\nabc222bbbb\ndef333cccc\n'; fi
if [ "\$1" = exec ] && [ "\$3" = abc222bbbb ]; then echo "container is not running" >&2; exit 1; fi
if [ "\$1" = run ] && [ "\$2" = -d ]; then echo "0123456789abcdef0123456789"; fi
exit 0
FAKE
chmod +x "$BIN/docker"
cd "$app"

expect_output "php build from APP_NAME" "PHP: Building Docker image...

PHP Version: 8.2
Laravel: true
Octane: false
Frontend: false
Extensions: bcmath, ctype, fileinfo, mbstring, openssl, pdo_mysql, tokenizer, xml

Image: my-shop:latest

building

Done: Docker image built successfully
Run with: docker run -p 80:80 -p 443:443 my-shop:latest
" "$NOLK" php build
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

rm -f "$BIN/docker.log"
out=$("$NOLK" php build --name MyApp --tag v1 --platform linux/arm64 --no-cache --type other 2>&1)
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

# LinuxKit, whatever the case of --type.
cat >"$BIN/linuxkit" <<FAKE
#!/usr/bin/env bash
for a in "\$@"; do printf '%s\n' "\$a"; done >>"$BIN/linuxkit.log"
echo -- >>"$BIN/linuxkit.log"
cp "\$6" "$WORK/seen.yml"
FAKE
chmod +x "$BIN/linuxkit"
expect_output "php build --type LinuxKit" "PHP: Building LinuxKit image...

Template: server-php
Format: qcow2


Done: LinuxKit image built successfully
" "$NOLK" php build --type LinuxKit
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
expect_output "unknown template" "PHP: Building LinuxKit image...

Template: web
Format: iso

build failed: failed to get template: template not found: web
" "$NOLK" php build --type linuxkit --template web --format iso
[ -e "$BIN/linuxkit.log" ] && fail "linuxkit ran for an unknown template"
expect_status 1 "$NOLK" php build --type linuxkit --template web

# serve
expect_output "serve detached" "PHP: Running production container...

Image: my-shop:latest
Ports: http://localhost:8080, https://localhost:443

Container started: 0123456789ab
" "$NOLK" php serve -d --port 8080
rm -f "$BIN/docker.log"
expect_output "serve attached" "PHP: Running production container...

Image: web:v2
Ports: http://localhost:80, https://localhost:8443


PHP: Container stopped
" "$NOLK" php serve --name web --tag v2 --https-port 8443 --container c1 --env-file .env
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
expect_output "shell by prefix" "PHP: Opening shell in container def...
" "$NOLK" php shell def
expect_contains "exec
-it
def333cccc
/bin/sh" "$(cat "$BIN/docker.log")"
expect_output "shell ambiguous" "PHP: Opening shell in container abc...
failed to open shell: multiple containers match 'abc', be more specific
" "$NOLK" php shell abc
expect_output "shell into a stopped container" "PHP: Opening shell in container abc2...
container is not running
failed to open shell: exit status 1
" "$NOLK" php shell abc2
expect_output "shell none" "PHP: Opening shell in container zz...
failed to open shell: no container found matching: zz
" "$NOLK" php shell zz
expect_output "shell without id" "container ID or name is required
" "$NOLK" php shell

# Not a PHP project; no name to serve.
mkdir -p "$WORK/empty" && cd "$WORK/empty"
expect_output "build outside a PHP project" "not a PHP project (missing composer.json)
" "$NOLK" php build
expect_output "serve without a name" "--name is required: specify the Docker image name
" "$NOLK" php serve
finish
