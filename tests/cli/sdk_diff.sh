#!/usr/bin/env bash
# sdk diff: the report, its exit statuses (0, 1 breaking, 2 failed) and
# where the two descriptions come from.
source "$(dirname "$0")/common.sh"

data=$(cd "$(dirname "$0")/../../src/sdk/testdata" && pwd)
cd "$WORK"
cp "$data"/pets_*.yaml "$WORK/"

expect_output "identical" "SDK Diff: Checking for breaking changes
  Base:     pets_base.yaml
  Current:  pets_base.yaml

OK: No breaking changes
" "$NOLK" sdk diff --base pets_base.yaml --spec pets_base.yaml
expect_status 0 "$NOLK" sdk diff --base pets_base.yaml --spec pets_base.yaml

expect_output "removed operation" "SDK Diff: Checking for breaking changes
  Base:     pets_base.yaml
  Current:  pets_removed_revision.yaml

Breaking: 1 breaking change(s) detected
  - /pets/{petId}: path removed
" "$NOLK" sdk diff --base pets_base.yaml --spec pets_removed_revision.yaml
expect_status 1 "$NOLK" sdk diff --base pets_base.yaml --spec pets_removed_revision.yaml

# Removing what was deprecated first is no break.
sed 's/      operationId: deletePet/      operationId: deletePet\n      deprecated: true/' pets_base.yaml >deprecated.yaml
expect_status 0 "$NOLK" sdk diff --base deprecated.yaml --spec pets_removed_revision.yaml

expect_output "added operation" "SDK Diff: Checking for breaking changes
  Base:     pets_base.yaml
  Current:  pets_added_revision.yaml

OK: No breaking changes
" "$NOLK" sdk diff --base pets_base.yaml --spec pets_added_revision.yaml

expect_output "missing base" "SDK Diff: Checking for breaking changes
  Base:     nope.yaml
  Current:  pets_base.yaml

Error: sdk.Diff: failed to load base spec: open nope.yaml: no such file or directory
" "$NOLK" sdk diff --base nope.yaml --spec pets_base.yaml
expect_status 2 "$NOLK" sdk diff --base nope.yaml --spec pets_base.yaml

printf 'openapi: [unclosed\n' >broken.yaml
expect_status 2 "$NOLK" sdk diff --base pets_base.yaml --spec broken.yaml
out=$("$NOLK" sdk diff --base pets_base.yaml --spec broken.yaml 2>&1)
expect_contains "Error: sdk.Diff: failed to load revision spec: " "$out"

# Standard input as the base.
expect_output "base from stdin" "SDK Diff: Checking for breaking changes
  Base:     -
  Current:  pets_removed_revision.yaml

Breaking: 1 breaking change(s) detected
  - /pets/{petId}: path removed
" bash -c "\"$NOLK\" sdk diff --base - --spec pets_removed_revision.yaml <pets_base.yaml"

# JSON descriptions load as well as YAML.
python3 -c 'import json,sys; print(json.dumps({"openapi":"3.0.0","info":{"title":"t","version":"1"},"paths":{"/pets":{"get":{"responses":{"200":{"description":"OK"}}}}}}))' >base.json 2>/dev/null ||
  printf '{"openapi":"3.0.0","info":{"title":"t","version":"1"},"paths":{"/pets":{"get":{"responses":{"200":{"description":"OK"}}}}}}\n' >base.json
printf '{"openapi":"3.0.0","info":{"title":"t","version":"1"},"paths":{}}\n' >rev.json
out=$("$NOLK" sdk diff --base base.json --spec rev.json 2>&1)
expect_contains "  - /pets: path removed" "$out"

# Without --spec the search finds the current description; without --base
# the command fails, but only after the search.
mkdir -p proj/api && cp pets_base.yaml proj/openapi.yaml
expect_output "no --base" "--base is required (version tag or file path)
" bash -c "cd proj && \"$NOLK\" sdk diff"
expect_status 1 bash -c "cd proj && \"$NOLK\" sdk diff"
mkdir empty
expect_output "no description, no --base" "sdk.DetectSpec: no OpenAPI spec found (checked config, common paths, Scramble)
" bash -c "cd empty && \"$NOLK\" sdk diff"
expect_output "found description" "SDK Diff: Checking for breaking changes
  Base:     ../pets_removed_revision.yaml
  Current:  $WORK/proj/openapi.yaml

OK: No breaking changes
" bash -c "cd proj && \"$NOLK\" sdk diff --base ../pets_removed_revision.yaml"

# A version tag as the base: the description as it stood at that tag.
git_repo repo
cp pets_base.yaml repo/openapi.yaml
git -C repo add openapi.yaml && git -C repo commit -qm api && git -C repo tag v1.0.0
cp pets_removed_revision.yaml repo/openapi.yaml
out=$(cd repo && "$NOLK" sdk diff --base v1.0.0 2>&1)
expect_contains "Breaking: 1 breaking change(s) detected" "$out"
expect_contains "  - /pets/{petId}: path removed" "$out"

# Hostile descriptions are load errors (exit 2), not crashes or exhaustion.
python3 -c 'print("{\"openapi\":\"3.0.0\",\"x\":" + "[" * 100000 + "]" * 100000 + "}")' >deep.json
expect_stdout "deep nesting" "SDK Diff: Checking for breaking changes
  Base:     deep.json
  Current:  pets_base.yaml

Error: sdk.Diff: failed to load base spec: description nests deeper than 1000 levels
" "$NOLK" sdk diff --base deep.json --spec pets_base.yaml
expect_status 2 "$NOLK" sdk diff --base deep.json --spec pets_base.yaml
err=$("$NOLK" sdk diff --base deep.json --spec pets_base.yaml 2>&1 >/dev/null)
[ -z "$err" ] || fail "deep nesting wrote to standard error: $err"
{
  echo 'openapi: 3.0.0'
  echo 'a: &a ["lol", "lol", "lol", "lol", "lol", "lol", "lol", "lol", "lol"]'
  prev=a
  for n in b c d e f g h i; do
    printf '%s: &%s [*%s, *%s, *%s, *%s, *%s, *%s, *%s, *%s, *%s]\n' $n $n $prev $prev $prev $prev $prev $prev $prev $prev $prev
    prev=$n
  done
} >laughs.yaml
out=$("$NOLK" sdk diff --base pets_base.yaml --spec laughs.yaml 2>/dev/null)
expect_contains "Error: sdk.Diff: failed to load revision spec: yaml: aliases expand the description beyond " "$out"
expect_status 2 "$NOLK" sdk diff --base pets_base.yaml --spec laughs.yaml

# Not OpenAPI 3, or references that loop or lead nowhere: load errors.
printf 'swagger: "2.0"\npaths: {}\n' >swagger2.yaml
printf 'openapi: 3.0.0\npaths:\n  /a: {$ref: "#/paths/~1b"}\n  /b: {$ref: "#/paths/~1a"}\n' >loop.yaml
printf 'openapi: 3.0.0\npaths:\n  /a: {$ref: "#/components/pathItems/A"}\n' >dangling.yaml
for f in swagger2 loop dangling; do
  expect_status 2 "$NOLK" sdk diff --base $f.yaml --spec $f.yaml
done
expect_stdout "swagger 2" "SDK Diff: Checking for breaking changes
  Base:     swagger2.yaml
  Current:  pets_base.yaml

Error: sdk.Diff: failed to load base spec: not an OpenAPI 3 description: swagger 2.0
" "$NOLK" sdk diff --base swagger2.yaml --spec pets_base.yaml
out=$("$NOLK" sdk diff --base loop.yaml --spec loop.yaml 2>/dev/null)
expect_contains "Error: sdk.Diff: failed to load base spec: reference loop: " "$out"

finish
