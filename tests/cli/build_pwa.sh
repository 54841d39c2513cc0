#!/usr/bin/env bash
# build pwa against a loopback web server: the page, manifest and assets
# downloaded, warnings for assets that cannot be saved, the app named
# pwa-app; a page without a manifest; a malformed manifest; other schemes.
source "$(dirname "$0")/common.sh"
require python3

cat >"$BIN/go" <<FAKE
#!/usr/bin/env bash
{ pwd; for a in "\$@"; do printf '%s\n' "\$a"; done; echo --; } >>"$BIN/go.log"
if [ "\$1" = build ] && [ "\$2" = -o ]; then printf 'binary' >"\$3"; fi
exit 0
FAKE
chmod +x "$BIN/go"

# The site, served from a folder on a free loopback port.
site=$WORK/site
mkdir -p "$site/static/icons" "$site/plain" "$site/bad"
cat >"$site/index.html" <<'HTML'
<!doctype html>
<html><head>
<!-- <link rel="manifest" href="/commented.json"> -->
<link rel="Manifest" href="/wrong-case.json">
<link rel="manifest" href="/first.json">
<link rel="manifest" href="/static/manifest.json">
</head><body>app</body></html>
HTML
cat >"$site/static/manifest.json" <<'JSON'
{"name": "My App", "start_url": "/",
 "icons": [{"src": "icons/icon.png"}, {"src": "icons/missing.png"},
           {"src": "%2e%2e/%2e%2e/%2e%2e/escape.png"}]}
JSON
printf 'PNG' >"$site/static/icons/icon.png"
echo '<p>no manifest</p>' >"$site/plain/index.html"
echo '<link rel="manifest" href="m.json">' >"$site/bad/index.html"
echo '{"icons": [' >"$site/bad/m.json"

cat >"$WORK/serve.py" <<'PY'
import functools, http.server, sys
class Quiet(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass
srv = http.server.ThreadingHTTPServer(("127.0.0.1", 0), functools.partial(Quiet, directory=sys.argv[1]))
with open(sys.argv[2], "w") as f:
    f.write(str(srv.server_address[1]))
srv.serve_forever()
PY
python3 "$WORK/serve.py" "$site" "$WORK/port" &
server=$!
trap 'kill $server 2>/dev/null; rm -rf "$WORK"' EXIT
wait_until 30 test -s "$WORK/port"
url=http://127.0.0.1:$(cat "$WORK/port")

export TMPDIR=$WORK/tmp
mkdir -p "$TMPDIR" "$WORK/proj" && cd "$WORK/proj"

out=$("$NOLK" build pwa --url "$url/" 2>&1)
status=$?
[ "$status" -eq 0 ] || fail "pwa exit status $status"
dl=$(ls -d "$TMPDIR"/nolk-pwa-build-* | head -1)
expect_output "pwa build" "Starting PWA build from URL: $url/
Downloading PWA to temporary directory: $dl
Found manifest: $url/static/manifest.json
Warning: failed to download asset $url/: open $dl: is a directory
Warning: failed to download asset $url/static/%2e%2e/%2e%2e/%2e%2e/escape.png: asset path \"/static/../../../escape.png\" climbs out of $dl
PWA download complete.
Starting build from path: $dl
Generating application from template...
Copying application files...
Compiling application...

Build successful! Executable created at: .nolk/build/app/pwa-app
" printf '%s\n' "$out"
app=$WORK/proj/.nolk/build/app
expect_output "app files" "./go.mod
./html/.gitkeep
./html/.placeholder
./html/index.html
./html/static/icons/icon.png
./html/static/icons/missing.png
./main.go
./pwa-app
" sh -c "cd '$app' && find . -type f | LC_ALL=C sort"
cmp -s "$site/index.html" "$app/html/index.html" || fail "index.html differs"
expect_contains "404" "$(cat "$app/html/static/icons/missing.png")"
expect_contains "module pwa-app" "$(cat "$app/go.mod")"
[ -z "$(find "$WORK" -name escape.png)" ] || fail "an asset was written outside the download folder"
[ -d "$dl" ] || fail "the download folder was removed"

# A page without a manifest still builds, from the page alone.
rm -rf "$TMPDIR"/* && cd "$WORK/proj"
out=$("$NOLK" build pwa --url "$url/plain/" 2>&1)
expect_contains "Warning: no manifest file found. Proceeding with basic site download.
Starting build from path: " "$out"
expect_contains "Build successful! Executable created at: .nolk/build/app/pwa-app" "$out"
[ -f "$app/html/index.html" ] && [ ! -e "$app/html/static" ] || fail "the plain page was not built alone"

# A malformed manifest ends the build.
out=$("$NOLK" build pwa --url "$url/bad/" 2>&1)
expect_contains "Found manifest: $url/bad/m.json
failed to download PWA: failed to fetch or parse manifest: " "$out"
expect_not_contains "Generating application" "$out"

# Only http and https; the flag is required.
out=$("$NOLK" build pwa --url file:///etc/passwd 2>&1)
expect_contains 'failed to download PWA: failed to fetch URL file:///etc/passwd: Get "file:///etc/passwd": unsupported protocol scheme "file"' "$out"
expect_output "no --url" "a URL argument is required
" "$NOLK" build pwa
finish
