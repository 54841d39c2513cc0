#!/usr/bin/env bash
# The token goes only where the user sent it: https, or plain http to this
# machine alone; never to an address that a project's .env chose for a token
# from elsewhere. Runs in a network namespace of its own, where 198.18.0.1 is
# a local but non-loopback address, so nothing leaves the machine.
if [ "${NOLK_IN_NETNS:-}" != 1 ]; then
  unshare -n true 2>/dev/null || { echo "skipped: network namespaces can't be made"; exit 77; }
  NOLK_IN_NETNS=1 exec unshare -n bash "$0" "$@"
fi
ip link set lo up 2>/dev/null && ip addr add 198.18.0.1/32 dev lo 2>/dev/null ||
  { echo "skipped: no address can be added in the namespace"; exit 77; }
source "$(dirname "$0")/common.sh"
source "$(dirname "$0")/task_lib.bash"
cd "$WORK"

# A server that would answer, on an address that is not loopback.
start_service 198.18.0.1
route GET /api/tasks/abc 200 '{"id":"abc","title":"T","priority":"low","status":"pending"}'
route PATCH /api/tasks/abc 200 '{}'
expect_streams "plain http off loopback" "" \
  "failed to get task: agentic.Client.GetTask: request failed: Get \"$AGENTIC_BASE_URL/api/tasks/abc\": the token needs https: 198.18.0.1 is not a loopback address
" "$NOLK" dev task abc
expect_streams "update off loopback" "" \
  "failed to update task: agentic.Client.UpdateTask: request failed: Patch \"$AGENTIC_BASE_URL/api/tasks/abc\": the token needs https: 198.18.0.1 is not a loopback address
" "$NOLK" dev task:update abc --status blocked
expect_output "no request reached the server" "" requests

# A project's .env may not send the user's own token to its address.
far=$AGENTIC_BASE_URL
export AGENTIC_BASE_URL=
mkdir proj && cd proj
printf 'AGENTIC_BASE_URL=%s\n' "$far" >.env
expect_streams ".env address with the environment's token" "" \
  "failed to load config: agentic.LoadConfig: refusing to send the token from AGENTIC_TOKEN to $far, the address that $WORK/proj/.env sets; set AGENTIC_BASE_URL or base_url in ~/.nolk/agentic.yaml if that address is yours
" "$NOLK" dev tasks
unset AGENTIC_TOKEN
mkdir -p "$HOME/.nolk" && printf 'token: home-token\n' >"$HOME/.nolk/agentic.yaml"
expect_streams ".env address with the home file's token" "" \
  "failed to load config: agentic.LoadConfig: refusing to send the token from ~/.nolk/agentic.yaml to $far, the address that $WORK/proj/.env sets; set AGENTIC_BASE_URL or base_url in ~/.nolk/agentic.yaml if that address is yours
" "$NOLK" dev task:update abc --notes n
expect_output "still no request" "" requests

# The same service on loopback, named by the user's own settings, is reached.
cd "$WORK"
clear_requests
stop_service_only() { kill "$service_pid" 2>/dev/null; wait "$service_pid" 2>/dev/null; rm -f "$WORK/port"; }
stop_service_only
start_service 127.0.0.1
route GET /api/tasks 200 '[]'
expect_streams "loopback http" "No tasks found.
" "" "$NOLK" dev tasks
finish
