#!/usr/bin/env bash
# dev shell, serve, test and claude: the ssh and socat command lines.
source "$(dirname "$0")/common.sh"
source "$(dirname "$0")/devenv_lib.bash"
fake_qemu
fake_program ssh
fake_program socat
export USER=dev
SSH="-o
StrictHostKeyChecking=no
-o
UserKnownHostsFile=/dev/null
-o
LogLevel=ERROR"
calls() { cat "$BIN/$1.log" 2>/dev/null; rm -f "$BIN/$1.log"; }

not_running="dev environment not running (run 'nolk dev boot' first)
"
install_image v1 github
expect_output "shell before boot" "$not_running" "$NOLK" dev shell
expect_output "serve before boot" "$not_running" "$NOLK" dev serve
expect_output "test before boot" "$not_running" "$NOLK" dev test
[ -z "$(calls ssh)" ] || fail "ssh ran before boot"

"$NOLK" dev boot >/dev/null || fail "boot"
id=$(grep -o '"id": "[^"]*"' "$HOME/.nolk/containers.json" | head -1 | cut -d'"' -f4)

expect_output "shell" "" "$NOLK" dev shell
expect_output "shell with a command" "" "$NOLK" dev shell uname a
expect_output "shell log" "$SSH
-A
-p
2222
root@localhost
--
$SSH
-A
-p
2222
root@localhost
uname
a
--
" calls ssh
expect_output "console" "" "$NOLK" dev shell --console
expect_output "console log" "-,raw,echo=0
unix-connect:$HOME/.nolk/console/nolk-$id-console.sock
--
" calls socat

proj="$WORK/it's a project"
mkdir -p "$proj/public" && touch "$proj/artisan" && echo '{"scripts":{"dev":"vite"}}' >"$proj/package.json"
cd "$proj"
expect_output "serve" "Starting server: php artisan octane:start --host=0.0.0.0 --port=8000
Listening on http://localhost:8000
" "$NOLK" dev serve
expect_output "serve log" "$SSH
-R
10000:localhost:22
-p
2222
root@localhost
mkdir -p /app && sshfs -p 10000 'dev'@localhost:'$WORK/it'\\''s a project' /app -o allow_other
--
$SSH
-A
-p
2222
root@localhost
cd
/app
&&
php artisan octane:start --host=0.0.0.0 --port=8000
--
" calls ssh
expect_output "serve a sub-folder on another port" "Starting server: python3 -m http.server 8000
Listening on http://localhost:3000
" "$NOLK" dev serve --port 3000 --path public
expect_contains "'$WORK/it'\\''s a project/public' /app" "$(calls ssh)"

# The remote line, read by a shell as the VM's would, names the folder unchanged.
remote=$("$NOLK" dev serve >/dev/null; sed -n 12p "$BIN/ssh.log"); rm -f "$BIN/ssh.log"
got=$(bash -c "set -- ${remote#*sshfs -p 10000 }; printf %s \"\$1\"")
[ "$got" = "dev@localhost:$proj" ] || fail "sshfs got the folder as: $got"

rm -f artisan package.json
mkdir -p .nolk && printf 'command: make check\ncommands:\n  - name: integration\n    run: go test -tags=it ./...\n' >.nolk/test.yaml
expect_output "test from test.yaml" "" "$NOLK" dev test
expect_output "named test" "" "$NOLK" dev test --name integration
expect_output "explicit test words" "" "$NOLK" dev test go test
expect_output "test log" "$SSH
-A
-p
2222
root@localhost
cd
/app
&&
make check
--
$SSH
-A
-p
2222
root@localhost
cd
/app
&&
go test -tags=it ./...
--
$SSH
-A
-p
2222
root@localhost
cd
/app
&&
go test
--
" calls ssh
expect_output "unknown test name" 'test command "unit" not found in .nolk/test.yaml
' "$NOLK" dev test --name unit
rm -rf .nolk
expect_output "nothing to test" "could not detect test command (create .nolk/test.yaml)
" "$NOLK" dev test
touch Taskfile.yml
expect_output "taskfile" "" "$NOLK" dev test
expect_contains "task test" "$(calls ssh)"

# claude: the fake ssh records the credential variables it was handed.
cat >"$BIN/ssh" <<FAKE
#!/usr/bin/env bash
for a in "\$@"; do printf '%s\n' "\$a"; done >>"$BIN/ssh.log"
echo -- >>"$BIN/ssh.log"
env | grep -E '^(GIT_(AUTHOR|COMMITTER)_(NAME|EMAIL)|ANTHROPIC_API_KEY)=' | sort >"$BIN/ssh.env"
FAKE
unset GIT_AUTHOR_NAME GIT_AUTHOR_EMAIL GIT_COMMITTER_NAME GIT_COMMITTER_EMAIL
export ANTHROPIC_API_KEY=sk-test
expect_output "claude with kinds" "Starting Claude in sandboxed environment...
Project mounted at /app
Auth forwarded: SSH agent, gh, anthropic, git

" "$NOLK" dev claude --auth gh,anthropic --auth git --model opus
expect_output "claude variables" "ANTHROPIC_API_KEY=sk-test
GIT_AUTHOR_EMAIL=tester@example.com
GIT_AUTHOR_NAME=Tester
GIT_COMMITTER_EMAIL=tester@example.com
GIT_COMMITTER_NAME=Tester
" cat "$BIN/ssh.env"
# The agent goes only with the kind ssh.
expect_contains "LogLevel=ERROR
-p
2222
root@localhost
cd /app && claude --model opus
--" "$(calls ssh)"
# Without auth nothing goes, not even the key nolk itself was given, nor the agent.
export GIT_AUTHOR_NAME=Inherited
expect_output "claude without auth" "Starting Claude in sandboxed environment...
Project mounted at /app
Auth forwarded: SSH agent (none)

" "$NOLK" dev claude --no-auth
expect_output "no variables" "" cat "$BIN/ssh.env"
expect_contains "LogLevel=ERROR
-p
2222
root@localhost
cd /app && claude
--" "$(calls ssh)"
unset ANTHROPIC_API_KEY GIT_AUTHOR_NAME
expect_output "claude default kinds" "Starting Claude in sandboxed environment...
Project mounted at /app
Auth forwarded: SSH agent, gh, anthropic, git

" "$NOLK" dev claude
expect_contains "LogLevel=ERROR
-A
-p
2222
root@localhost
cd /app && claude
--" "$(calls ssh)"

"$NOLK" dev stop >/dev/null
expect_output "claude boots first" "Dev environment not running, booting...
Starting Claude in sandboxed environment...
Project mounted at /app
Auth forwarded: SSH agent (none)

" "$NOLK" dev claude --no-auth
expect_contains "Status: Running" "$("$NOLK" dev status)"

finish
