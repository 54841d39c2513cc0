#!/usr/bin/env bash
# sdk validate: locating the description, and the search's order and errors.
source "$(dirname "$0")/common.sh"

cd "$WORK"
mkdir only-swagger && printf '{}' >only-swagger/swagger.json
expect_output "swagger.json" "SDK: Validating OpenAPI spec
  Spec: $WORK/only-swagger/swagger.json
OK: Spec is valid
" bash -c "cd only-swagger && \"$NOLK\" sdk validate"

mkdir -p both/api && touch both/openapi.yaml both/api/openapi.json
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
mkdir -p abs/tmp && touch abs/tmp/x.yaml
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

finish
