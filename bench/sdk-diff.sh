#!/usr/bin/env bash
# sdk diff on a large description: 300 paths over 200 schemas that all
# refer to one another (each to the next ten, round the ring), in JSON and
# YAML. Times identical inputs and a revision with one tightened limit deep
# in the ring, and records each run's peak memory.
#
#   bench/sdk-diff.sh                 # uses build/release/nolk
#   NOLK=build/me/nolk RUNS=20 bench/sdk-diff.sh
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
NOLK=$(realpath "${NOLK:-$here/../build/release/nolk}")
RUNS=${RUNS:-10}
PATHS=${PATHS:-300}
SCHEMAS=${SCHEMAS:-200}
for tool in hyperfine python3 /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "bench/sdk-diff.sh: $tool missing" >&2; exit 77; }
done
[ -x "$NOLK" ] || { echo "bench/sdk-diff.sh: no nolk binary at $NOLK" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/nolk-bench-sdk-XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

python3 - "$PATHS" "$SCHEMAS" <<'PY'
import json, sys
paths, schemas = int(sys.argv[1]), int(sys.argv[2])
def ref(i): return {"$ref": "#/components/schemas/S%d" % (i % schemas)}
comp = {}
for i in range(schemas):
    props = {"p%d" % k: ref(i + k) for k in range(1, 11)}
    props["name"] = {"type": "string", "maxLength": 64}
    props["tags"] = {"type": "array", "items": ref(i + 3), "maxItems": 10}
    comp["S%d" % i] = {"type": "object", "required": ["name"], "properties": props}
doc = {"openapi": "3.0.3", "info": {"title": "bench", "version": "1"}, "paths": {},
       "components": {"schemas": comp}}
for i in range(paths):
    doc["paths"]["/r%d/{id}" % i] = {"post": {
        "parameters": [{"name": "id", "in": "path", "required": True, "schema": {"type": "string"}},
                       {"name": "limit", "in": "query", "schema": {"type": "integer", "maximum": 100}}],
        "requestBody": {"content": {"application/json": {"schema": ref(i)}}},
        "responses": {"200": {"description": "ok", "content": {"application/json": {"schema": ref(i + 7)}}},
                      "404": {"description": "missing"}}}}
json.dump(doc, open("base.json", "w"))
rev = json.loads(json.dumps(doc))
rev["components"]["schemas"]["S%d" % (schemas - 1)]["properties"]["name"]["maxLength"] = 32
json.dump(rev, open("revision.json", "w"))
# The same description as YAML (JSON is YAML's flow form; one key per line
# makes it a block document).
def yaml(v, ind=0):
    pad = "  " * ind
    if isinstance(v, dict):
        return "".join("%s%s:%s" % (pad, json.dumps(k), ("\n" + yaml(x, ind + 1)) if isinstance(x, (dict, list)) and x else " " + json.dumps(x) + "\n") for k, x in v.items())
    if isinstance(v, list):
        return "".join("%s-%s" % (pad, ("\n" + yaml(x, ind + 1)) if isinstance(x, (dict, list)) and x else " " + json.dumps(x) + "\n") for x in v)
    return pad + json.dumps(v) + "\n"
open("base.yaml", "w").write(yaml(doc))
PY

# Correct answers first: identical inputs pass, the tightened limit is found once.
"$NOLK" sdk diff --base base.json --spec base.json >/dev/null
"$NOLK" sdk diff --base base.yaml --spec base.json >/dev/null
set +e
"$NOLK" sdk diff --base base.json --spec revision.json >out.txt
status=$?
set -e
[ "$status" -eq 1 ] || { echo "bench/sdk-diff.sh: want exit 1 on the revision, got $status" >&2; exit 1; }
grep -q "maxLength of property" out.txt || { cat out.txt >&2; exit 1; }

echo "description: $PATHS paths, $SCHEMAS schemas; base.json $(du -h base.json | cut -f1), base.yaml $(du -h base.yaml | cut -f1)"
for pair in "base.json base.json" "base.yaml base.yaml" "base.json revision.json"; do
  set -- $pair
  /usr/bin/time -o time.txt -f '%e %M' "$NOLK" sdk diff --base "$1" --spec "$2" >/dev/null 2>&1 || true
  read -r secs peak < <(tail -1 time.txt)
  echo "$1 against $2: ${secs} s, peak memory $((peak / 1024)) MB"
done
hyperfine -N -w 2 -r "$RUNS" -i \
  -n identical-json "$NOLK sdk diff --base base.json --spec base.json" \
  -n identical-yaml "$NOLK sdk diff --base base.yaml --spec base.yaml" \
  -n one-change "$NOLK sdk diff --base base.json --spec revision.json"
