#!/usr/bin/env bash
# dev task:update and dev task:complete: the checks before the settings, the bodies, the lines.
source "$(dirname "$0")/common.sh"
source "$(dirname "$0")/task_lib.bash"
cd "$WORK"

# Without any settings the id and the flags are checked first.
expect_output "update without id" "task ID required
" "$NOLK" dev task:update --status done
expect_output "update --progress 0" "at least one of --status, --progress, or --notes required
" "$NOLK" dev task:update abc --progress 0
expect_status 1 "$NOLK" dev task:update abc
expect_output "complete without id" "task ID required
" "$NOLK" dev task:complete
expect_output "commit without id" "task ID required
" "$NOLK" dev task:commit -m x
expect_output "commit without message" "commit message required (--message or -m)
" "$NOLK" dev task:commit abc
expect_output "pr without id" "task ID required
" "$NOLK" dev task:pr --draft
expect_output "dev task loads the settings before it looks for the id" "failed to load config: agentic.LoadConfig: no authentication token configured
" "$NOLK" dev task
expect_output "dev tasks without settings" "failed to load config: agentic.LoadConfig: no authentication token configured
" "$NOLK" dev tasks
expect_output "update without settings" "failed to load config: agentic.LoadConfig: no authentication token configured
" "$NOLK" dev task:update abc --status blocked

start_service
route PATCH /api/tasks/abc 200 '{}'
route POST /api/tasks/abc/complete 200 '{}'
expect_output "update" ">> Task abc updated successfully
" "$NOLK" dev task:update abc --status in_progress --progress 50 --notes 'Halfway done'
"$NOLK" dev task:update abc --notes n >/dev/null
expect_output "complete" ">> Task abc completed successfully
" "$NOLK" dev task:complete abc --output 'Feature implemented' --error ignored-but-sent
expect_output "failed" ">> Task abc marked as failed
" "$NOLK" dev task:complete abc --failed --error 'Build failed'
expect_lines "requests" "PATCH /api/tasks/abc
PATCH /api/tasks/abc
POST /api/tasks/abc/complete
POST /api/tasks/abc/complete" requests
expect_lines "update body" '{"status":"in_progress","progress":50,"notes":"Halfway done"}' request_field 1 body
expect_lines "content type" "application/json" request_field 1 header:Content-Type
expect_lines "notes only" '{"notes":"n"}' request_field 2 body
expect_lines "complete body" '{"success":true,"output":"Feature implemented","error_message":"ignored-but-sent"}' request_field 3 body
expect_lines "failed body" '{"success":false,"error_message":"Build failed"}' request_field 4 body

route PATCH /api/tasks/zzz 404 'no such task'
expect_output "update failure" "failed to update task: agentic.Client.UpdateTask: API error: HTTP 404: Not Found: no such task
" "$NOLK" dev task:update zzz --status blocked
route POST /api/tasks/zzz/complete 500 '{"message":"boom"}'
expect_output "complete failure" "failed to complete task: agentic.Client.CompleteTask: API error: boom
" "$NOLK" dev task:complete zzz

# An id is escaped as one path segment.
route PATCH /api/tasks/team%2F7 200 '{}'
clear_requests
"$NOLK" dev task:update team/7 --status blocked >/dev/null
expect_lines "escaped id" "PATCH /api/tasks/team%2F7" requests
finish
