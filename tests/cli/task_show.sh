#!/usr/bin/env bash
# dev task: details, the id rule, claiming, --auto and --context.
source "$(dirname "$0")/common.sh"
source "$(dirname "$0")/task_lib.bash"
require git
start_service
cd "$WORK"

created=$(python3 -c 'import datetime; print((datetime.datetime.now(datetime.timezone.utc)-datetime.timedelta(hours=3)).strftime("%Y-%m-%dT%H:%M:%SZ"))')
route GET /api/tasks/abc 200 '{"id":"abc","title":"Add OAuth login","description":"Use the provider.\nTwo lines.","priority":"high","status":"pending","labels":["auth","api"],"files":["src/login.go"],"created_at":"'"$created"'","claimed_by":"bot-1","project":"core","dependencies":["t0","t9"],"blockers":["hidden"]}'
route POST /api/tasks/abc/claim 200 '{"task":{"id":"abc","status":"in_progress"},"message":"claimed"}'
details="
ID: abc
Title: Add OAuth login
Priority: [HIGH]
Status: pending
Project: core
Labels: auth, api
Claimed by: bot-1
Created: 3h ago

Description:
Use the provider.
Two lines.

Related files:
  - src/login.go

Blocked by: t0, t9
"
expect_output "details" "$details" "$NOLK" dev task abc
expect_output "details and claim" "$details
>> Claiming task...
>> Task claimed successfully!
   Status: in_progress
" "$NOLK" dev task abc --claim
expect_lines "one get, one get and a claim without agent" "GET /api/tasks/abc
GET /api/tasks/abc
POST /api/tasks/abc/claim" requests
expect_lines "claim without a body" "" request_field 3 body
expect_lines "claim without a content type" "<none>" request_field 3 header:Content-Type

# The id must stand right after the command's word.
clear_requests
expect_output "flag before the id" "task ID required (or use --auto)
" "$NOLK" dev task --claim abc
expect_status 1 "$NOLK" dev task --claim abc
expect_output "no id" "task ID required (or use --auto)
" "$NOLK" dev task
expect_output "no request without an id" "" requests

# A task that is not pending is shown and not claimed.
route GET /api/tasks/busy 200 '{"id":"busy","title":"Busy","priority":"low","status":"in_progress","created_at":"'"$created"'"}'
clear_requests
expect_output "no claim when in progress" "
ID: busy
Title: Busy
Priority: [LOW]
Status: in_progress
Created: 3h ago

Description:

" "$NOLK" dev task busy --claim
expect_lines "only the get" "GET /api/tasks/busy" requests

# Text from the service can't drive the terminal: control characters show as "?".
r='?'
route GET /api/tasks/esc 200 '{"id":"esc","title":"T\u001b[2J\u001b]0;pwned\u0007","description":"one\ntwo\r\u009b31m","priority":"x\u001b[5m","status":"pending","labels":["l\u001b"],"files":["a\u001b.go"],"created_at":"'"$created"'"}'
expect_streams "control characters replaced" "
ID: esc
Title: T$r[2J$r]0;pwned$r
Priority: [x$r[5m]
Status: pending
Labels: l$r
Created: 3h ago

Description:
one
two$r${r}31m

Related files:
  - a$r.go
" "" "$NOLK" dev task esc
route GET /api/tasks/evil 404 '{"message":"gone\u001b[2J"}'
expect_streams "error message from the service" "" "failed to get task: agentic.Client.GetTask: API error: gone$r[2J
" "$NOLK" dev task evil

route GET /api/tasks/gone 404 '{"message":"task not found"}'
expect_output "missing task" "failed to get task: agentic.Client.GetTask: API error: task not found
" "$NOLK" dev task gone

# --auto: the most urgent pending task, an unknown priority counting as critical; claimed with the agent id.
route GET /api/tasks 200 '[{"id":"l","title":"Low","priority":"low","status":"pending"},
 {"id":"u","title":"Urgent","priority":"urgent","status":"pending"},
 {"id":"h","title":"High","priority":"high","status":"pending"}]'
route POST /api/tasks/u/claim 200 '{"id":"u","status":"in_progress"}'
clear_requests
out=$(AGENTIC_AGENT_ID=agent-7 "$NOLK" dev task --auto 2>&1)
expect_contains "ID: u
Title: Urgent
Priority: [urgent]
Status: pending" "$out"
expect_contains ">> Task claimed successfully!
   Status: in_progress" "$out"
expect_lines "auto requests" "GET /api/tasks?limit=50&status=pending
POST /api/tasks/u/claim" requests
expect_lines "claim body" '{"agent_id":"agent-7"}' request_field 2 body
expect_lines "claim content type" "application/json" request_field 2 header:Content-Type

route GET /api/tasks 200 '[]'
expect_output "nothing pending" "No pending tasks available.
" "$NOLK" dev task --auto
route POST /api/tasks/abc/claim 409 '{"message":"already claimed","details":"by bot-2"}'
out=$("$NOLK" dev task abc --claim 2>&1)
expect_contains ">> Claiming task...
failed to claim task: agentic.Client.ClaimTask: API error: already claimed: by bot-2" "$out"

# --context: the document in place of the details.
git_repo "$WORK/proj"
mkdir -p "$WORK/proj/src"
printf 'package src\n// oauth provider\n' >"$WORK/proj/src/login.go"
printf 'oauth notes\n' >"$WORK/proj/notes.txt"
git -C "$WORK/proj" add . && git -C "$WORK/proj" commit -qm "add login"
log=$(git -C "$WORK/proj" log --oneline -10)
cd "$WORK/proj"
expect_output "context" "# Task Context

## Task
ID: abc
Title: Add OAuth login
Priority: high
Status: pending

### Description
Use the provider.
Two lines.

## Task Files
### src/login.go (go)
\`\`\`go
package src
// oauth provider

\`\`\`

## Recent Commits
\`\`\`
$log

\`\`\`

## Related Code
### src/login.go (go)
\`\`\`go
package src
// oauth provider

\`\`\`


" "$NOLK" dev task abc --context

# Without a working folder the context can't be built: said, and the claim goes on.
route POST /api/tasks/abc/claim 200 '{"id":"abc","status":"in_progress"}'
mkdir "$WORK/gone" && cd "$WORK/gone" && rmdir "$WORK/gone"
expect_output "context failure" ">> Failed to build context: agentic.BuildTaskContext: failed to get working directory: getwd: no such file or directory

>> Claiming task...
>> Task claimed successfully!
   Status: in_progress
" "$NOLK" dev task abc --context --claim
cd "$WORK"
finish
