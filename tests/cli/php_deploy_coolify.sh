#!/usr/bin/env bash
# php deploy, deploy:status, deploy:rollback and deploy:list against a loopback
# Coolify server (a small Python script answering from a routes file).
source "$(dirname "$0")/common.sh"
require python3
unset COOLIFY_URL COOLIFY_TOKEN COOLIFY_APP_ID COOLIFY_STAGING_APP_ID

routes=$WORK/routes
: >"$routes"
cat >"$WORK/server.py" <<'PY'
import http.server, json, sys
routes_file, log_file, port_file = sys.argv[1:4]
class H(http.server.BaseHTTPRequestHandler):
    def answer(self):
        n = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(n).decode() if n else ""
        with open(log_file, "a") as f:
            f.write(f"{self.command} {self.path} {body} | {self.headers.get('Authorization')}\n")
        # Each route line: METHOD TARGET STATUS BODY... ; the last matching line wins.
        status, reply = 404, '{"message":"Not found"}'
        for line in open(routes_file):
            parts = line.rstrip("\n").split(" ", 3)
            if len(parts) >= 3 and parts[0] == self.command and parts[1] == self.path:
                status, reply = int(parts[2]), parts[3] if len(parts) > 3 else ""
        data = reply.encode()
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)
    do_GET = do_POST = answer
    def log_message(self, *a): pass
s = http.server.HTTPServer(("127.0.0.1", 0), H)
open(port_file, "w").write(str(s.server_port))
s.serve_forever()
PY
python3 "$WORK/server.py" "$routes" "$WORK/requests" "$WORK/port" &
server=$!
trap 'kill $server 2>/dev/null; rm -rf "$WORK"' EXIT
wait_until 30 test -s "$WORK/port"
url=http://127.0.0.1:$(cat "$WORK/port")

app=$WORK/app
mkdir -p "$app" && cd "$app"
route() { echo "$*" >>"$routes"; }
requests() { cat "$WORK/requests"; : >"$WORK/requests"; }
A=/api/v1/applications

expect_output "no settings" "Deploy: Deploying to production...

deployment failed: failed to load Coolify config: COOLIFY_URL is not set
" "$NOLK" php deploy
printf 'COOLIFY_URL=%s\n' "$url" >.env
expect_output "no token" "Deploy: Deploying to production...

deployment failed: failed to load Coolify config: COOLIFY_TOKEN is not set
" "$NOLK" php deploy
printf 'COOLIFY_URL="%s/"\nCOOLIFY_TOKEN=secret-token\n' "$url" >.env
expect_output "no app id" "Deploy: Deploying to staging...

deployment failed: no app ID configured for staging environment
" "$NOLK" php deploy --staging
echo "COOLIFY_APP_ID=prod" >>.env

# Staging without its own id deploys the production application.
route POST $A/prod/deploy 200 '{"id":"dep-1234567890","status":"queued","commit_sha":"0123456789abcdef0123456789abcdef01234567","commit_message":"'"$(printf 'm%.0s' $(seq 61))"'","branch":"main","created_at":"2024-05-01T10:00:00Z"}'
route GET $A/prod 200 '{"id":"prod","name":"shop","fqdn":"https://shop.example"}'
expect_output "deploy --staging" "Deploy: Deploying to staging...

Status: queued
ID: dep-1234567890
URL: https://shop.example
Branch: main
Commit: 0123456
Message: $(printf 'm%.0s' $(seq 57))...
Started: 2024-05-01T10:00:00Z

Done: Deployment triggered. Use 'nolk php deploy:status' to check progress.
" "$NOLK" php deploy --staging
expect_output "deploy requests" "POST $A/prod/deploy {} | Bearer secret-token
GET $A/prod  | Bearer secret-token
" requests
"$NOLK" php deploy --force >/dev/null
expect_contains 'POST /api/v1/applications/prod/deploy {"force":true}' "$(requests)"

# --wait: the first poll finishes; one request, no sleep.
route GET $A/prod/deployments/dep-1234567890 200 '{"id":"dep-1234567890","status":"finished","created_at":"2024-05-01T10:00:00Z","finished_at":"2024-05-01T10:01:23Z"}'
expect_output "deploy --wait" "Deploy: Deploying to production...

Status: finished
ID: dep-1234567890
URL: https://shop.example
Started: 2024-05-01T10:00:00Z
Completed: 2024-05-01T10:01:23Z
Duration: 1m23s

Done: Deployment completed successfully
" "$NOLK" php deploy --wait
expect_output "one poll" "POST $A/prod/deploy {} | Bearer secret-token
GET $A/prod/deployments/dep-1234567890  | Bearer secret-token
GET $A/prod  | Bearer secret-token
" requests

# A reply without an id can't be waited for: an error, no polling.
route POST $A/prod/deploy 202 ''
route GET $A/prod 200 '{"id":"prod","name":"shop","fqdn":""}'
expect_stdout "deploy --wait without an id" "Deploy: Deploying to production...

" "$NOLK" php deploy --wait
err=$("$NOLK" php deploy --wait 2>&1 >/dev/null)
[ "$err" = "deployment failed: cannot wait: the server's reply has no deployment ID" ] || fail "deploy --wait without an id: $err"
expect_status 1 "$NOLK" php deploy --wait
route POST $A/prod/rollback 202 ''
expect_status 1 "$NOLK" php deploy:rollback --id a --wait
expect_not_contains "deployments/" "$(requests)"

# A failed wait.
route POST $A/prod/deploy 200 '{"id":"d2","status":"queued"}'
route GET $A/prod/deployments/d2 200 '{"id":"d2","status":"failed"}'
expect_output "wait sees failed" "Deploy: Deploying to production...

deployment failed: deployment failed: failed
" "$NOLK" php deploy --wait
requests >/dev/null

# deploy:status
route GET "$A/prod/deployments?limit=1" 200 '[]'
expect_output "status with no deployments" "Deploy: Checking production deployment status...

failed to get status: no deployments found
" "$NOLK" php deploy:status
route GET "$A/prod/deployments?limit=1" 200 '[{"id":"d9","status":"building","deployed_url":"https://d9.example","finished_at":"2024-05-01T10:01:23+02:00"}]'
expect_output "status latest" "Deploy: Checking production deployment status...

Status: building
ID: d9
URL: https://d9.example
Completed: 2024-05-01T10:01:23+02:00
" "$NOLK" php deploy:status
route GET $A/prod/deployments/x1 404 '{"message":"Not found"}'
expect_output "status by id" "Deploy: Checking production deployment status...

failed to get status: failed to get deployment: API error (404): Not found
" "$NOLK" php deploy:status --id x1
requests >/dev/null
# An id is one path segment: it can't climb to another address of the API.
route GET $A/servers 200 '{"id":"servers"}'
"$NOLK" php deploy:status --id ../../servers >/dev/null 2>&1
expect_output "escaped id" "GET $A/prod/deployments/..%2F..%2Fservers  | Bearer secret-token
" requests
# A date that doesn't exist is a broken reply.
route GET $A/prod/deployments/d5 200 '{"id":"d5","status":"finished","created_at":"2024-02-30T10:00:00Z"}'
err=$("$NOLK" php deploy:status --id d5 2>&1 >/dev/null)
[ "$err" = 'failed to get status: failed to get deployment: failed to decode response: parsing time "2024-02-30T10:00:00Z": day out of range' ] ||
  fail "impossible date: $err"
requests >/dev/null

# deploy:rollback picks the previous successful deployment.
route GET "$A/prod/deployments?limit=10" 200 '[{"id":"a","status":"finished"},{"id":"b","status":"failed"},{"id":"c","status":"success"}]'
route POST $A/prod/rollback 200 '{"id":"r1","status":"rolling_back"}'
expect_output "rollback" "Deploy: Rolling back production...

Status: rolling_back
ID: r1

Done: Rollback triggered. Use 'nolk php deploy:status' to check progress.
" "$NOLK" php deploy:rollback
expect_output "rollback requests" "GET $A/prod/deployments?limit=10  | Bearer secret-token
POST $A/prod/rollback {\"deployment_id\":\"c\"} | Bearer secret-token
" requests
route GET "$A/prod/deployments?limit=10" 200 '[{"id":"a","status":"finished"}]'
expect_output "nothing to roll back to" "Deploy: Rolling back production...

rollback failed: no previous successful deployment found to rollback to
" "$NOLK" php deploy:rollback
route GET $A/prod/deployments/r1 200 '{"id":"r1","status":"finished"}'
expect_output "rollback --id --wait" "Deploy: Rolling back production...

Status: finished
ID: r1

Done: Rollback completed successfully
" "$NOLK" php deploy:rollback --id a --wait
requests >/dev/null

# deploy:list
route GET "$A/prod/deployments?limit=10" 200 '[{"id":"0123456789","status":"finished","commit_sha":"abcdef0123","commit_message":"'"$(printf 'x%.0s' $(seq 41))"'"},{"id":"","status":"weird"}]'
expect_output "list" "Deploy: Recent production deployments:

  #1 [finished] 01234567 abcdef0 - $(printf 'x%.0s' $(seq 37))...
  #2 [weird] 
" "$NOLK" php deploy:list --limit 0
route GET $A/prod/deployments 200 '[]'
expect_output "list without limit query" "Deploy: Recent production deployments:

Info: No deployments found
" "$NOLK" php deploy:list --limit -1
expect_output "list requests" "GET $A/prod/deployments?limit=10  | Bearer secret-token
GET $A/prod/deployments  | Bearer secret-token
" requests

# Staging with its own application; the token never shows in errors.
echo "COOLIFY_STAGING_APP_ID=stage" >>.env
route GET "$A/stage/deployments?limit=5" 500 'oops'
expect_output "staging list error" "Deploy: Recent staging deployments:

failed to list deployments: failed to list deployments: API error (500): oops
" "$NOLK" php deploy:list --staging --limit 5
expect_not_contains "top-secret" "$(COOLIFY_URL=http://127.0.0.1:1 COOLIFY_TOKEN=top-secret "$NOLK" php deploy 2>&1)"
finish
