# Shared by the task command tests: a loopback task service.
#   start_service [HOST]       starts it on HOST (127.0.0.1); exports AGENTIC_BASE_URL and AGENTIC_TOKEN
#   route METHOD PATH STATUS BODY   the answer for a raw path (query excluded)
#   requests                   one line per request so far: "METHOD TARGET"
#   request_field N FIELD      body, or a header's value ("header:Content-Type"),
#                              of request N (from 1); "<none>" for a missing header
#   clear_requests
require python3

cat >"$WORK/service.py" <<'PY'
import http.server, json, os, sys
work = sys.argv[1]
class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *a): pass
    def handle_any(self):
        n = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(n).decode() if n else ""
        rec = {"method": self.command, "target": self.path,
               "headers": {k: v for k, v in self.headers.items()}, "body": body}
        with open(os.path.join(work, "requests.log"), "a") as f:
            f.write(json.dumps(rec) + "\n")
        try:
            routes = json.load(open(os.path.join(work, "routes.json")))
        except FileNotFoundError:
            routes = {}
        r = routes.get(self.command + " " + self.path.split("?")[0], {"status": 404, "body": "not found"})
        data = r["body"].encode()
        self.send_response(r["status"])
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)
    do_GET = do_POST = do_PATCH = handle_any
srv = http.server.ThreadingHTTPServer((sys.argv[2], 0), Handler)
with open(os.path.join(work, "port.tmp"), "w") as f:
    f.write(str(srv.server_address[1]))
os.rename(os.path.join(work, "port.tmp"), os.path.join(work, "port"))
srv.serve_forever()
PY

service_pid=
stop_service() { [ -n "$service_pid" ] && kill "$service_pid" 2>/dev/null; wait "$service_pid" 2>/dev/null; rm -rf "$WORK"; }
trap stop_service EXIT

start_service() {
  local host=${1:-127.0.0.1}
  python3 "$WORK/service.py" "$WORK" "$host" &
  service_pid=$!
  for _ in $(seq 100); do [ -f "$WORK/port" ] && break; sleep 0.05; done
  export AGENTIC_BASE_URL="http://$host:$(cat "$WORK/port")"
  export AGENTIC_TOKEN=test-token
}

route() {
  python3 - "$WORK/routes.json" "$1 $2" "$3" "$4" <<'PY'
import json, sys
path, key, status, body = sys.argv[1:5]
try:
    routes = json.load(open(path))
except FileNotFoundError:
    routes = {}
routes[key] = {"status": int(status), "body": body}
json.dump(routes, open(path, "w"))
PY
}

requests() {
  [ -f "$WORK/requests.log" ] || return 0
  python3 -c 'import json,sys
for l in open(sys.argv[1]): r=json.loads(l); print(r["method"], r["target"])' "$WORK/requests.log"
}

request_field() {
  python3 -c 'import json,sys
r=[json.loads(l) for l in open(sys.argv[1])][int(sys.argv[2])-1]
f=sys.argv[3]
if f.startswith("header:"):
    print(r["headers"].get(f[7:], "<none>"))
else:
    print(r[f])' "$WORK/requests.log" "$1" "$2"
}

clear_requests() { rm -f "$WORK/requests.log"; }

# expect_output for a helper whose output ends in a line end.
expect_lines() { local desc=$1 expected=$2; shift 2; expect_output "$desc" "$expected"$'\n' "$@"; }

