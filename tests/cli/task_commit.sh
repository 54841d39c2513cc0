#!/usr/bin/env bash
# dev task:commit: the subject from the labels and the scope, the trailer, the push, a clean tree.
source "$(dirname "$0")/common.sh"
source "$(dirname "$0")/task_lib.bash"
require git
start_service
git init -q --bare "$WORK/remote.git"
git_repo "$WORK/proj"
git -C "$WORK/proj" remote add origin "$WORK/remote.git"
git -C "$WORK/proj" push -q -u origin main
cd "$WORK/proj"

route GET /api/tasks/42 200 '{"id":"42","title":"Login","priority":"high","status":"in_progress","labels":["Bug","docs"]}'
route GET /api/tasks/7 200 '{"id":"7","title":"Other","labels":["Chore "]}'

expect_output "clean tree" "No uncommitted changes to commit.
" "$NOLK" dev task:commit 42 -m 'login flow'
expect_lines "still one commit" "1" git rev-list --count HEAD

echo change >>README.md
echo new >new.txt
expect_output "commit" ">> Creating commit for task 42...
>> Committed: fix(auth): login flow
" "$NOLK" dev task:commit 42 -m 'login flow' --scope auth
expect_output "message" "fix(auth): login flow

Task: #42
Co-Authored-By: Claude <noreply@anthropic.com>

" git log -1 --format=%B
expect_output "everything staged and committed" "" git status --porcelain
expect_lines "not pushed yet" "1" git rev-list --count origin/main

# The label is lower-cased but not trimmed: "Chore " matches nothing, so feat.
echo more >>README.md
expect_output "commit and push" ">> Creating commit for task 7...
>> Committed: feat: second
>> Pushing changes...
>> Changes pushed successfully
" "$NOLK" dev task:commit 7 --message second --push
expect_lines "pushed" "3" git --git-dir="$WORK/remote.git" rev-list --count main

# A push that fails is reported with git's own words.
git remote set-url origin "$WORK/nowhere.git"
echo again >>README.md
out=$("$NOLK" dev task:commit 7 -m third --push 2>&1)
expect_contains ">> Pushing changes...
failed to push: agentic.PushChanges: failed to push changes: exit status 128: fatal: '$WORK/nowhere.git' does not appear to be a git repository" "$out"

# An untracked .env (where the service's token usually lives) is left out, and said.
printf '.env.local\n' >.gitignore
git add .gitignore && git commit -qm ignore
echo "AGENTIC_TOKEN=secret" >.env
echo "AGENTIC_TOKEN=secret" >.env.local
echo more >>README.md
git remote set-url origin "$WORK/remote.git"
expect_streams "commit without .env" ">> Creating commit for task 7...
>> Left out .env: an untracked .env is never staged by a task commit
>> Committed: feat: keep secrets
" "" "$NOLK" dev task:commit 7 -m 'keep secrets'
expect_lines "only README.md committed" "README.md" git show --name-only --format= HEAD
expect_lines ".env still untracked" "?? .env" git status --porcelain

route GET /api/tasks/404 404 '{"message":"task not found"}'
expect_output "missing task" "failed to get task: agentic.Client.GetTask: API error: task not found
" "$NOLK" dev task:commit 404 -m x

cd "$WORK"
mkdir plain && cd plain
out=$("$NOLK" dev task:commit 42 -m x 2>&1)
expect_contains "failed to check git status: agentic.HasUncommittedChanges: failed to get git status: exit status 128: fatal: not a git repository" "$out"
finish
