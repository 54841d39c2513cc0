#!/usr/bin/env bash
# sdk generate: the generator command lines, the output folders, the
# fall-back warnings and the failures.
source "$(dirname "$0")/common.sh"

# Only the fakes are on the search path, so real npx or docker never run.
ln -s "$(command -v bash)" "$BIN/bash"
only() { PATH="$BIN" "$@"; }

p=$WORK/proj
mkdir -p "$p"
printf 'openapi: 3.0.0\ninfo: {title: t, version: "1"}\npaths: {}\n' >"$p/openapi.yaml"
cd "$p"

# Every native program present: the four languages in order, into sdk/<lang>.
fake_program openapi-typescript-codegen
fake_program openapi-python-client
fake_program oapi-codegen
fake_program docker
expect_output "all four languages" "SDK: Generating SDKs
Generating typescript SDK...
Generated typescript SDK at $p/sdk/typescript
Generating python SDK...
Generated python SDK at $p/sdk/python
Generating go SDK...
Generated go SDK at $p/sdk/go
Generating php SDK...
Generated php SDK at $p/sdk/php
Success: SDK generation complete
" only "$NOLK" sdk generate
expect_output "typescript argv" "--input
$p/openapi.yaml
--output
$p/sdk/typescript
--name

--
" cat "$BIN/openapi-typescript-codegen.log"
expect_output "python argv" "generate
--path
$p/openapi.yaml
--output-path
$p/sdk/python
--
" cat "$BIN/openapi-python-client.log"
# An empty package name is an empty argument and an empty module name.
expect_output "go argv" "-package

-generate
types,client
-o
$p/sdk/go/client.go
$p/openapi.yaml
--
" cat "$BIN/oapi-codegen.log"
expect_output "go.mod" "module 

go 1.21
" cat "$p/sdk/go/go.mod"
expect_output "php through docker" "run
--rm
-v
$p:/spec:ro
-v
$p/sdk/php:/out
openapitools/openapi-generator-cli:v7.10.0
generate
-i
/spec/openapi.yaml
-g
php
-o
/out
--additional-properties=invokerPackage=
--
" cat "$BIN/docker.log"
[ -d "$p/sdk/typescript" ] || fail "output folder not created"
# openapi-python-client refuses an output folder that exists: only sdk/ is made.
[ -d "$p/sdk" ] && [ ! -e "$p/sdk/python" ] || fail "sdk/python made before the Python generator ran"

# The Python generator runs in the output folder's parent.
printf '#!/usr/bin/env bash\npwd >"%s/python.pwd"\n' "$BIN" >"$BIN/openapi-python-client"
only "$NOLK" sdk generate --lang python >/dev/null
expect_output "python working folder" "$p/sdk
" cat "$BIN/python.pwd"

# --lang go: only the Go client.
rm -f "$BIN"/*.log
expect_output "--lang go" "SDK: Generating SDKs
Generating go SDK...
Generated go SDK at $p/sdk/go
Success: SDK generation complete
" only "$NOLK" sdk generate --lang go
[ ! -e "$BIN/docker.log" ] && [ ! -e "$BIN/openapi-python-client.log" ] || fail "--lang go ran other generators"

# Only npx: TypeScript through npx, without a warning.
rm -f "$BIN"/*
ln -s "$(command -v bash)" "$BIN/bash"
fake_program npx
expect_output "npx" "SDK: Generating SDKs
Generating typescript SDK...
Generated typescript SDK at $p/sdk/typescript
Success: SDK generation complete
" only "$NOLK" sdk generate --lang typescript
expect_output "npx argv" "openapi-typescript-codegen@0.29.0
--input
$p/openapi.yaml
--output
$p/sdk/typescript
--name

--
" cat "$BIN/npx.log"

# Python without its program: warning, then the container form.
fake_program docker
expect_output "python falls back to docker" "SDK: Generating SDKs
Warning: python generator not available. Install with: pip install openapi-python-client
Falling back to Docker...
Generating python SDK...
Generated python SDK at $p/sdk/python
Success: SDK generation complete
" only "$NOLK" sdk generate --lang python
expect_output "python container argv" "run
--rm
-v
$p:/spec:ro
-v
$p/sdk/python:/out
openapitools/openapi-generator-cli:v7.10.0
generate
-i
/spec/openapi.yaml
-g
python
-o
/out
--additional-properties=packageName=
--
" cat "$BIN/docker.log"
[ -d "$p/sdk/python" ] || fail "the container form needs its output folder"

# Nothing installed: typescript warns, fails to start docker, and stops.
rm -f "$BIN"/*
rm -rf "$p/sdk"
ln -s "$(command -v bash)" "$BIN/bash"
expect_output "no generator and no docker" "SDK: Generating SDKs
Warning: typescript generator not available. Install with: npm install -g openapi-typescript-codegen
Falling back to Docker...
Generating typescript SDK...
Error: sdk.GenerateLanguage: typescript generation failed: typescript.generateDocker: exec: \"docker\": executable file not found in \$PATH
sdk.GenerateLanguage: typescript generation failed: typescript.generateDocker: exec: \"docker\": executable file not found in \$PATH
" only "$NOLK" sdk generate
expect_status 1 only "$NOLK" sdk generate
[ ! -e "$p/sdk/python" ] || fail "later languages were tried"

expect_output "php without docker" "SDK: Generating SDKs
Warning: php generator not available. Install with: Docker is required for PHP SDK generation
Falling back to Docker...
Generating php SDK...
Error: sdk.GenerateLanguage: php generation failed: php.Generate: Docker is required but not available
sdk.GenerateLanguage: php generation failed: php.Generate: Docker is required but not available
" only "$NOLK" sdk generate --lang php

# A failing generator: its exit status inside the error.
fake_program oapi-codegen 3
expect_output "failing go generator" "SDK: Generating SDKs
Generating go SDK...
Error: sdk.GenerateLanguage: go generation failed: go.generateNative: exit status 3
sdk.GenerateLanguage: go generation failed: go.generateNative: exit status 3
" only "$NOLK" sdk generate --lang go

expect_output "unknown language" "SDK: Generating SDKs
Error: sdk.GenerateLanguage: unknown language: rust
sdk.GenerateLanguage: unknown language: rust
" only "$NOLK" sdk generate --lang rust
expect_status 1 only "$NOLK" sdk generate --lang TypeScript

# Without a description the search's error comes before the language check.
cd "$WORK"
expect_output "no description" "SDK: Generating SDKs
Error: sdk.DetectSpec: no OpenAPI spec found (checked config, common paths, Scramble)
sdk.DetectSpec: no OpenAPI spec found (checked config, common paths, Scramble)
" only "$NOLK" sdk generate --lang ruby

finish
