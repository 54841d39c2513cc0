#!/usr/bin/env bash
# sdk validate: locating the description, and the search's order and errors.
source "$(dirname "$0")/common.sh"

cd "$WORK"
good='{"openapi": "3.0.3", "info": {"title": "t", "version": "1"}, "paths": {}}'
mkdir only-swagger && printf '%s\n' "$good" >only-swagger/swagger.json
expect_output "swagger.json" "SDK: Validating OpenAPI spec
  Spec: $WORK/only-swagger/swagger.json
OK: Spec is valid
" bash -c "cd only-swagger && \"$NOLK\" sdk validate"

mkdir -p both/api && touch both/openapi.yaml && printf '%s\n' "$good" >both/api/openapi.json
expect_output "earlier entry wins" "SDK: Validating OpenAPI spec
  Spec: $WORK/both/api/openapi.json
OK: Spec is valid
" bash -c "cd both && \"$NOLK\" sdk validate"

# A configured spec that is missing fails, even with openapi.yaml present.
expect_output "configured spec missing" "SDK: Validating OpenAPI spec
Error: sdk.DetectSpec: configured spec not found: missing.yaml
sdk.DetectSpec: configured spec not found: missing.yaml
" bash -c "cd both && \"$NOLK\" sdk validate --spec missing.yaml"

# An absolute spec is looked for below the working folder.
mkdir -p abs/tmp && printf '%s\n' "$good" >abs/tmp/x.yaml
expect_output "absolute spec below the folder" "SDK: Validating OpenAPI spec
  Spec: $WORK/abs/tmp/x.yaml
OK: Spec is valid
" bash -c "cd abs && \"$NOLK\" sdk validate --spec /tmp/x.yaml"

# Scramble named in composer.json yields no description.
mkdir scramble && printf '{"require": {"dedoc/scramble": "^0.8"}}\n' >scramble/composer.json
expect_output "scramble project" "SDK: Validating OpenAPI spec
Error: sdk.DetectSpec: no OpenAPI spec found (checked config, common paths, Scramble)
sdk.DetectSpec: no OpenAPI spec found (checked config, common paths, Scramble)
" bash -c "cd scramble && \"$NOLK\" sdk validate"
expect_status 1 bash -c "cd scramble && \"$NOLK\" sdk validate"

# The description is loaded: one that is not OpenAPI 3, or whose reference
# goes nowhere, is an error on both streams and exit status 1.
mkdir old && printf 'swagger: "2.0"\npaths: {}\n' >old/openapi.yaml
expect_stdout "not OpenAPI 3" "SDK: Validating OpenAPI spec
  Spec: $WORK/old/openapi.yaml
Error: invalid spec: not an OpenAPI 3 description: swagger 2.0
" bash -c "cd old && \"$NOLK\" sdk validate"
err=$(cd old && "$NOLK" sdk validate 2>&1 >/dev/null)
[ "$err" = "invalid spec: not an OpenAPI 3 description: swagger 2.0" ] || fail "validate stderr: $err"
expect_status 1 bash -c "cd old && \"$NOLK\" sdk validate"

mkdir dangling && printf 'openapi: 3.0.0\npaths:\n  /p: {$ref: "parts/p.yaml"}\n' >dangling/openapi.yaml
expect_stdout "unresolved reference" "SDK: Validating OpenAPI spec
  Spec: $WORK/dangling/openapi.yaml
Error: invalid spec: failed to resolve reference \"parts/p.yaml\": open $WORK/dangling/parts/p.yaml: no such file or directory
" bash -c "cd dangling && \"$NOLK\" sdk validate"

finish
