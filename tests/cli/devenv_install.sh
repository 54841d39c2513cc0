#!/usr/bin/env bash
# dev install and dev update against a loopback download server and a fake gh.
source "$(dirname "$0")/common.sh"
source "$(dirname "$0")/devenv_lib.bash"
require python3
fake_qemu
name=$(image_name)

cat >"$WORK/server.py" <<'PY'
import http.server, sys, time
port_file, log_file = sys.argv[1:3]
class H(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    def do_GET(self):
        with open(log_file, "a") as f:
            f.write(self.path + "\n")
        kind = self.path.split("/")[1]
        if kind == "missing":
            body = b"not here"
            self.send_response(404)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)
            return
        self.send_response(200)
        if kind == "nolength":
            self.send_header("Connection", "close")
            self.end_headers()
            for _ in range(10):
                self.wfile.write(b"y" * 100); self.wfile.flush(); time.sleep(0.08)
            self.close_connection = True
            return
        self.send_header("Content-Length", "1000")
        self.end_headers()
        for _ in range(10):
            self.wfile.write(b"x" * 100); self.wfile.flush(); time.sleep(0.08)
    def log_message(self, *a): pass
s = http.server.HTTPServer(("127.0.0.1", 0), H)
open(port_file, "w").write(str(s.server_address[1]))
s.serve_forever()
PY
python3 "$WORK/server.py" "$WORK/port" "$WORK/requests" &
server=$!
trap 'kill $server 2>/dev/null; stop_vms; rm -rf "$WORK"' EXIT
wait_until 30 test -s "$WORK/port"
url=http://127.0.0.1:$(cat "$WORK/port")
# The elapsed time depends on the machine's load.
norm() { "$@" 2>&1 | sed -E 's/ in [0-9]+(m[0-9]+)?s$/ in Ns/'; }
settings() { mkdir -p "$HOME/.nolk" && printf 'images:\n  source: %s\n  cdn:\n    url: %s\n' "$1" "$2" >"$HOME/.nolk/config.yaml"; }

# Defaults: gh missing, no server address.
expect_output "no source" "Image: $name

Downloading dev environment...


install failed: no image source available
" "$NOLK" dev install
settings cdn ""
expect_output "cdn without address" "Image: $name

Downloading dev environment...


install failed: no image source available
" "$NOLK" dev install

settings cdn "$url/missing"
expect_output "404" "Image: $name

Downloading dev environment...

Downloading $name from cdn...

install failed: cdn.Download: HTTP 404
" "$NOLK" dev install
[ ! -e "$NOLK_IMAGES_DIR/manifest.json" ] || fail "a failed download wrote the manifest"
[ ! -e "$NOLK_IMAGES_DIR/$name" ] || fail "a failed download left an image"

# A reply without a length ends when the server closes: a cut-off image would
# look whole, so it is refused and nothing is kept.
settings cdn "$url/nolength"
expect_output "no announced length: refused" "Image: $name

Downloading dev environment...

Downloading $name from cdn...

install failed: cdn.Download: Get \"$url/nolength/$name\": the reply has no length and ended when the connection closed: it may be cut short
" norm "$NOLK" dev install
[ ! -e "$NOLK_IMAGES_DIR/$name" ] || fail "a reply without a length left an image"
[ ! -e "$NOLK_IMAGES_DIR/manifest.json" ] || fail "a reply without a length wrote the manifest"

settings cdn "$url/ok"
expect_output "install with progress" "Image: $name

Downloading dev environment...

Downloading $name from cdn...
"$'\r'"Progress: 10%"$'\r'"Progress: 20%"$'\r'"Progress: 30%"$'\r'"Progress: 40%"$'\r'"Progress: 50%"$'\r'"Progress: 60%"$'\r'"Progress: 70%"$'\r'"Progress: 80%"$'\r'"Progress: 90%"$'\r'"Progress: 100%

Installed in Ns

Start with: nolk dev boot
" norm "$NOLK" dev install
expect_contains "/ok/$name" "$(cat "$WORK/requests")"
manifest=$(cat "$NOLK_IMAGES_DIR/manifest.json")
expect_contains "{
  \"images\": {
    \"$name\": {
      \"version\": \"latest\",
      \"downloaded\": \"" "$manifest"
expect_contains "\",
      \"source\": \"cdn\"
    }
  }
}" "$manifest"
[ "$(tail -c1 "$NOLK_IMAGES_DIR/manifest.json")" = "}" ] || fail "manifest ends with a newline"

cp "$NOLK_IMAGES_DIR/manifest.json" "$WORK/manifest.before"
expect_output "already installed" "Dev environment already installed

Use nolk dev update to check for updates
" "$NOLK" dev install
cmp -s "$NOLK_IMAGES_DIR/manifest.json" "$WORK/manifest.before" || fail "a second install changed the manifest"

expect_output "update from the same server" "Checking for updates...

Current: latest
Latest: latest

Already up to date
" "$NOLK" dev update

# Installed from the repository, checked while only the server is available.
install_image v1.0.0 github
settings auto "$url/ok"
expect_output "update available" "Checking for updates...

Current: v1.0.0
Latest: latest

Update available

Run nolk dev update --apply to update
" "$NOLK" dev update
"$NOLK" dev boot >/dev/null || fail "boot"
expect_output "update --apply" "Checking for updates...

Current: v1.0.0
Latest: latest

Update available

Stopping current instance...
Downloading update...

Downloading $name from cdn...
"$'\r'"Progress: 10%"$'\r'"Progress: 20%"$'\r'"Progress: 30%"$'\r'"Progress: 40%"$'\r'"Progress: 50%"$'\r'"Progress: 60%"$'\r'"Progress: 70%"$'\r'"Progress: 80%"$'\r'"Progress: 90%"$'\r'"Progress: 100%

Updated in Ns
" norm "$NOLK" dev update --apply
expect_contains "Status: Stopped" "$("$NOLK" dev status)"
expect_contains "\"version\": \"latest\"" "$(cat "$NOLK_IMAGES_DIR/manifest.json")"

settings cdn ""
expect_output "update without source" "Checking for updates...

failed to check for updates: no image source available
" "$NOLK" dev update
rm "$NOLK_IMAGES_DIR/manifest.json"
expect_output "update without image" "Checking for updates...

failed to check for updates: image not installed
" "$NOLK" dev update

# The repository source through gh.
rm -f "$NOLK_IMAGES_DIR/$name" "$HOME/.nolk/config.yaml"
cat >"$BIN/gh" <<FAKE
#!/usr/bin/env bash
for a in "\$@"; do printf '%s\n' "\$a"; done >>"$BIN/gh.log"
echo -- >>"$BIN/gh.log"
case "\$1 \$2" in
  "release view") echo " v2.0.0" ;;
  "release download") echo image >"\$8/\$6" ;;
esac
FAKE
chmod +x "$BIN/gh"
expect_output "install from the repository" "Image: $name

Downloading dev environment...

Downloading $name from github...


Installed in Ns

Start with: nolk dev boot
" norm "$NOLK" dev install
# gh downloads into a folder of its own in the images folder; the image is
# renamed into place when complete.
download_dir() { sed "s|^$NOLK_IMAGES_DIR/\.download-[A-Za-z0-9]\{6\}\$|$NOLK_IMAGES_DIR/.download-XXXXXX|" "$@"; }
expect_output "gh calls" "auth
status
--
release
view
-R
brennik/nolk-images
--json
tagName
-q
.tagName
--
release
download
-R
brennik/nolk-images
-p
$name
-D
$NOLK_IMAGES_DIR/.download-XXXXXX
--clobber
--
" download_dir "$BIN/gh.log"
expect_output "the image in place" "image
" cat "$NOLK_IMAGES_DIR/$name"
expect_output "no download folder left" "" find "$NOLK_IMAGES_DIR" -name '.download-*'
expect_contains "\"version\": \"v2.0.0\"" "$(cat "$NOLK_IMAGES_DIR/manifest.json")"
expect_contains "\"source\": \"github\"" "$(cat "$NOLK_IMAGES_DIR/manifest.json")"
expect_output "up to date with the repository" "Checking for updates...

Current: v2.0.0
Latest: v2.0.0

Already up to date
" "$NOLK" dev update

# A download that fails part-way installs nothing.
rm -f "$NOLK_IMAGES_DIR/$name" "$NOLK_IMAGES_DIR/manifest.json"
cat >"$BIN/gh" <<FAKE
#!/usr/bin/env bash
case "\$1 \$2" in
  "release view") echo " v3.0.0" ;;
  "release download") echo "half an ima" >"\$8/\$6"; exit 1 ;;
esac
FAKE
"$NOLK" dev install >/dev/null 2>"$WORK/err"
[ $? -eq 1 ] || fail "a failed download should fail the install"
expect_output "failed download's error" "install failed: github.Download: exit status 1
" cat "$WORK/err"
[ ! -e "$NOLK_IMAGES_DIR/$name" ] || fail "a failed download left an image"
expect_output "no download folder left after a failure" "" find "$NOLK_IMAGES_DIR" -name '.download-*'
expect_contains "Installed: No" "$("$NOLK" dev status)"

finish
