#!/usr/bin/env bash
# dev task:pr: refusal on main and master, the push with its fallback, gh's arguments.
source "$(dirname "$0")/common.sh"
source "$(dirname "$0")/task_lib.bash"
require git
start_service
git init -q --bare "$WORK/remote.git"
git_repo "$WORK/proj"
git -C "$WORK/proj" remote add origin "$WORK/remote.git"
git -C "$WORK/proj" push -q -u origin main
cd "$WORK/proj"
route GET /api/tasks/42 200 '{"id":"42","title":"Login flow","description":"Make login work.","priority":"high","status":"in_progress","labels":["auth"]}'

# The fake gh keeps the body (one argument over several lines) apart.
cat >"$BIN/gh" <<FAKE
#!/usr/bin/env bash
for a in "\$@"; do printf '%s\n' "\$a"; done >>"$BIN/gh.log"
echo -- >>"$BIN/gh.log"
printf '%s' "\$6" >"$WORK/body.txt"
echo "https://github.com/o/proj/pull/3"
FAKE
chmod +x "$BIN/gh"

git branch -m main master
expect_output "on master" "cannot create PR from master branch; create a feature branch first
" "$NOLK" dev task:pr 42
git branch -m master main
expect_output "on main" "cannot create PR from main branch; create a feature branch first
" "$NOLK" dev task:pr 42
[ -e "$BIN/gh.log" ] && fail "gh ran on main"
expect_output "nothing pushed" "main
" git --git-dir="$WORK/remote.git" for-each-ref --format='%(refname:short)'

# A new branch has no upstream: the plain push fails and the fallback sets one.
git checkout -q -b feature/login
echo x >>README.md && git commit -qam work
expect_output "pull request" ">> Pushing branch feature/login...
>> Creating pull request...
>> Pull request created!
   URL: https://github.com/o/proj/pull/3
" "$NOLK" dev task:pr 42 --draft --labels "a, b" --base develop
expect_lines "branch pushed with upstream" "origin/feature/login" git rev-parse --abbrev-ref '@{upstream}'
expect_output "gh arguments" "pr
create
--title
Login flow
--body
## Summary

Make login work.

## Task Reference

- Task ID: #42
- Priority: high
- Labels: auth

---
Generated with AI assistance

--draft
--base
develop
--label
a
--label
 b
--
" cat "$BIN/gh.log"

# With an upstream the plain push does it; the title flag replaces the task's.
rm "$BIN/gh.log"
echo y >>README.md && git commit -qam more
"$NOLK" dev task:pr 42 --title 'Own title' >/dev/null
expect_lines "pushed" "0" git rev-list --count origin/feature/login..HEAD
expect_lines "own title" "Own title" sed -n 4p "$BIN/gh.log"
expect_lines "no draft, base or labels" "0" grep -c -x -e --draft -e --base -e --label "$BIN/gh.log"

# Failures: gh's error output, and a push that fails both ways.
fake_program gh 1
printf '#!/usr/bin/env bash\necho "pull request already exists" >&2\nexit 1\n' >"$BIN/gh"
out=$("$NOLK" dev task:pr 42 2>&1)
expect_contains "failed to create PR: agentic.CreatePR: failed to create PR: exit status 1: pull request already exists" "$out"
git remote set-url origin "$WORK/nowhere.git"
out=$("$NOLK" dev task:pr 42 2>&1)
expect_contains "failed to push branch: exit status 128: fatal: '$WORK/nowhere.git' does not appear to be a git repository" "$out"
finish
