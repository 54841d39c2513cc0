#!/usr/bin/env bash
# build from-path: the generated app folder, the copied web files, the go
# runs; a source containing the app folder; refused and bad paths.
source "$(dirname "$0")/common.sh"

# A fake go that logs its argv and working folder and makes the executable.
cat >"$BIN/go" <<FAKE
#!/usr/bin/env bash
{ pwd; for a in "\$@"; do printf '%s\n' "\$a"; done; echo --; } >>"$BIN/go.log"
if [ "\$1" = build ] && [ "\$2" = -o ]; then printf 'binary' >"\$3"; fi
exit 0
FAKE
chmod +x "$BIN/go"

mkdir -p "$WORK/proj/site/css" && cd "$WORK/proj"
echo '<h1>site</h1>' >site/index.html
echo 'body{}' >site/css/app.css

expect_output "from a folder" "Starting build from path: site
Generating application from template...
Copying application files...
Compiling application...

Build successful! Executable created at: .nolk/build/app/site
" "$NOLK" build from-path --path site
app=$WORK/proj/.nolk/build/app
expect_output "app folder" "./go.mod
./html/.gitkeep
./html/.placeholder
./html/css/app.css
./html/index.html
./main.go
./site
" sh -c "cd '$app' && find . -type f | LC_ALL=C sort"
expect_output "go runs" "$app
mod
tidy
--
$app
build
-o
site
--
" cat "$BIN/go.log"
expect_output "go.mod" "$(printf 'module site\r\n\r\ngo 1.21\r\n\r\nrequire github.com/wailsapp/wails/v3 v3.0.0-alpha.8\r')
" cat "$app/go.mod"
expect_contains 'Name:        "site",' "$(cat "$app/main.go")"
cmp -s site/css/app.css "$app/html/css/app.css" || fail "app.css differs"

# A rerun replaces the folder: a stale file goes.
echo stale >"$app/html/stale.txt"
expect_status 0 "$NOLK" build from-path --path site
[ ! -e "$app/html/stale.txt" ] || fail "stale file kept"

# --path . : named after the folder, the app folder is not copied into itself.
cd "$WORK/proj/site"
: >"$BIN/go.log"
out=$("$NOLK" build from-path --path . 2>&1)
expect_contains "Build successful! Executable created at: .nolk/build/app/site" "$out"
sapp=$WORK/proj/site/.nolk/build/app
[ -f "$sapp/html/index.html" ] || fail "index.html not copied"
[ ! -e "$sapp/html/.nolk/build/app" ] || fail "the app folder was copied into itself"
[ -f index.html ] && [ -f css/app.css ] || fail "source files lost"
cd "$WORK/proj"

# A source inside the app folder would be deleted by the clean: refused.
mkdir -p "$app/html/keep" && echo precious >"$app/html/keep/file.txt"
expect_output "source inside the app folder" "Starting build from path: .nolk/build/app/html/keep
path specified must not lie inside .nolk/build/app
" "$NOLK" build from-path --path .nolk/build/app/html/keep
[ "$(cat "$app/html/keep/file.txt")" = precious ] || fail "source inside the app folder was removed"

# Missing flag, missing folder, a file.
expect_output "no --path" "the --path flag is required
" "$NOLK" build from-path
expect_output "missing folder" "Starting build from path: nope
invalid path specified: stat nope: no such file or directory
" "$NOLK" build from-path --path nope
expect_output "a file" "Starting build from path: site/index.html
path specified must be a directory
" "$NOLK" build from-path --path site/index.html

# A failing go ends the build with its exit error.
cat >"$BIN/go" <<'FAKE'
#!/usr/bin/env bash
[ "$1" = build ] && { echo "compile error" >&2; exit 2; }
exit 0
FAKE
out=$("$NOLK" build from-path --path site 2>&1)
expect_contains "compile error
go build failed: exit status 2" "$out"
expect_status 1 "$NOLK" build from-path --path site
finish
