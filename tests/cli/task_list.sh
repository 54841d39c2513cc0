#!/usr/bin/env bash
# dev tasks: the list, the query it sends, its failures.
source "$(dirname "$0")/common.sh"
source "$(dirname "$0")/task_lib.bash"
start_service
cd "$WORK"

three='[{"id":"t1","title":"Short one","priority":"critical","status":"pending","labels":["bug","api"]},
 {"id":"t2","title":"A title that is much longer than fifty bytes in total, really","priority":"medium","status":"in_progress"},
 {"id":"t3","title":"Odd","priority":"urgent","status":"review","unknown":1}]'
route GET /api/tasks 200 "$three"
expect_output "three tasks" "
3 task(s) found:

  t1  [CRITICAL]  pending  Short one [bug, api]
  t2  [MEDIUM]  in_progress  A title that is much longer than fifty bytes in...
  t3  [urgent]  review  Odd

Use 'nolk dev task <id>' to view details
" "$NOLK" dev tasks
expect_lines "default limit and the bearer token" "GET /api/tasks?limit=20" requests
expect_lines "token header" "Bearer test-token" request_field 1 header:Authorization
expect_lines "agent header" "nolk-agentic-client/1.0" request_field 1 header:User-Agent

clear_requests
"$NOLK" dev tasks --status pending --priority high --project core --limit 5 >/dev/null
"$NOLK" dev tasks --labels "a, b" >/dev/null
"$NOLK" dev tasks --labels bug,urgent --limit -3 >/dev/null
expect_lines "filters" "GET /api/tasks?limit=5&priority=high&project=core&status=pending
GET /api/tasks?labels=a%2C+b&limit=20
GET /api/tasks?labels=bug%2Curgent" requests

route GET /api/tasks 200 '[]'
expect_output "empty list" "No tasks found.
" "$NOLK" dev tasks
route GET /api/tasks 200 'null'
expect_output "null list" "No tasks found.
" "$NOLK" dev tasks

route GET /api/tasks 401 '{"message":"invalid token","details":"expired"}'
expect_output "service error" "failed to list tasks: agentic.Client.ListTasks: API error: invalid token: expired
" "$NOLK" dev tasks
expect_status 1 "$NOLK" dev tasks
route GET /api/tasks 503 'down for maintenance'
expect_output "plain error" "failed to list tasks: agentic.Client.ListTasks: API error: HTTP 503: Service Unavailable: down for maintenance
" "$NOLK" dev tasks

# The token never shows, also when the service can't be reached.
out=$(AGENTIC_BASE_URL=http://127.0.0.1:1 "$NOLK" dev tasks 2>&1)
expect_contains "failed to list tasks: agentic.Client.ListTasks: request failed: Get \"http://127.0.0.1:1/api/tasks?limit=20\": " "$out"
expect_not_contains "test-token" "$out"

# Settings: none at all, then the .env of the working folder, then the home file.
unset AGENTIC_TOKEN
base=$AGENTIC_BASE_URL
unset AGENTIC_BASE_URL
expect_output "no token" "failed to load config: agentic.LoadConfig: no authentication token configured
" "$NOLK" dev tasks
route GET /api/tasks 200 '[]'
printf 'AGENTIC_BASE_URL=%s\nAGENTIC_TOKEN="'"'"'dotenv-token'"'"'"\n' "$base" >"$WORK/.env"
clear_requests
expect_output ".env settings" "No tasks found.
" "$NOLK" dev tasks
expect_lines ".env token without its quotes" "Bearer dotenv-token" request_field 1 header:Authorization
printf 'AGENTIC_BASE_URL=http://127.0.0.1:1\n' >"$WORK/.env"
mkdir -p "$HOME/.nolk"
printf 'base_url: %s\ntoken: home-token\n' "$base" >"$HOME/.nolk/agentic.yaml"
clear_requests
expect_output "home file address wins over .env without a token" "No tasks found.
" "$NOLK" dev tasks
expect_lines "home token" "Bearer home-token" request_field 1 header:Authorization
printf 'token: [broken\n' >"$HOME/.nolk/agentic.yaml"
out=$("$NOLK" dev tasks 2>&1)
expect_contains "failed to load config: agentic.LoadConfig: failed to load config: yaml: line" "$out"
finish
