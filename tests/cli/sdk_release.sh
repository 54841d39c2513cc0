#!/usr/bin/env bash
# release --target sdk: the breaking-change check against the previous tag,
# its warnings, and generation of the configured languages.
source "$(dirname "$0")/common.sh"
require git

data=$(cd "$(dirname "$0")/../../src/sdk/testdata" && pwd)
ln -s "$(command -v bash)" "$BIN/bash"
ln -s "$(command -v git)" "$BIN/git"
only() { PATH="$BIN" "$@"; }
fake_program oapi-codegen

p=$WORK/proj
git_repo "$p"
cd "$p"
mkdir .nolk
cp "$data/pets_base.yaml" openapi.yaml
printf 'sdk:\n  languages: [go]\n  package:\n    name: petsdk\n    version: v9.9.9\n  diff:\n    enabled: true\n' >.nolk/release.yaml
git add . && git commit -qm api

# No earlier tag: the check fails as a warning, then the run generates.
out=$(only "$NOLK" release --target sdk 2>"$WORK/err")
expect_contains "SDK Release: Generating SDKs

Warning: diff check failed: no previous tag found: exit status 128
Generating go SDK..." "$out"
[ ! -s "$WORK/err" ] || fail "git's complaint reached standard error: $(cat "$WORK/err")"
expect_contains "Generating go SDK...
Generated go SDK at $p/sdk/go
" "$out"
expect_contains "
Success: SDK generation complete!
  Version:   v0.0.1
  Languages: [go]
  Output:    sdk/" "$out"
expect_output "module from the package name" "module petsdk

go 1.21
" cat sdk/go/go.mod

# A tag, then a revision that removes an operation.
git tag v1.0.0
cp "$data/pets_removed_revision.yaml" openapi.yaml
git commit -qam "drop delete"
rm -f "$BIN/oapi-codegen.log"
expect_output "breaking, not failing" "SDK Release: Generating SDKs

Warning: breaking API changes detected
Generating go SDK...
Generated go SDK at $p/sdk/go

Success: SDK generation complete!
  Version:   v1.0.1
  Languages: [go]
  Output:    sdk/
" only "$NOLK" release --target sdk

# fail_on_breaking stops the run, in a dry run as well; nothing generated.
printf 'sdk:\n  languages: [go]\n  diff:\n    enabled: true\n    fail_on_breaking: true\n' >.nolk/release.yaml
rm -f "$BIN/oapi-codegen.log"
expect_output "failing on breaking changes" "SDK Release: Generating SDKs
  (dry-run mode)

Error: release.RunSDK: breaking API changes detected
release.RunSDK: breaking API changes detected
" only "$NOLK" release --target sdk --dry-run
expect_status 1 only "$NOLK" release --target sdk
[ ! -e "$BIN/oapi-codegen.log" ] || fail "generated despite breaking changes"

# A dry run without breaking changes generates nothing but reports.
cp "$data/pets_added_revision.yaml" openapi.yaml
expect_output "dry run" "SDK Release: Generating SDKs
  (dry-run mode)


Success: SDK generation complete!
  Version:   v1.0.1
  Languages: [go]
  Output:    sdk/
" only "$NOLK" release --target sdk --dry-run
[ ! -e "$BIN/oapi-codegen.log" ] || fail "a dry run generated"

# No languages: nothing generated, an empty list.
printf 'sdk:\n  output: clients\n' >.nolk/release.yaml
expect_output "no languages" "SDK Release: Generating SDKs


Success: SDK generation complete!
  Version:   v1.0.1
  Languages: []
  Output:    clients/
" only "$NOLK" release --target sdk --version v1.0.1

# Settings without an sdk section fail before any git command runs.
mkdir -p "$WORK/nosdk/.nolk" "$WORK/gitbin"
printf 'project:\n  name: x\n' >"$WORK/nosdk/.nolk/release.yaml"
cat >"$WORK/gitbin/git" <<'FAKE'
#!/bin/bash
echo "$@" >>"${0%/*}/git.log"
exit 1
FAKE
chmod +x "$WORK/gitbin/git"
ln -s "$(command -v bash)" "$WORK/gitbin/bash"
expect_output "no sdk section" "SDK Release: Generating SDKs

Error: release.RunSDK: sdk not configured in .nolk/release.yaml
release.RunSDK: sdk not configured in .nolk/release.yaml
" bash -c "cd '$WORK/nosdk' && PATH='$WORK/gitbin' '$NOLK' release --target sdk"
[ ! -e "$WORK/gitbin/git.log" ] || fail "git ran: $(cat "$WORK/gitbin/git.log")"

# The base is the whole description at the previous tag, referenced files
# included: a breaking change inside a referenced file is found.
r=$WORK/refs
git_repo "$r"
mkdir -p "$r/.nolk" "$r/api/schemas"
cat >"$r/api/openapi.yaml" <<'YAML'
openapi: 3.0.0
info: {title: t, version: "1"}
paths:
  /pets:
    get:
      responses:
        "200":
          description: ok
          content:
            application/json:
              schema: {$ref: "schemas/pet.yaml#/Pet"}
YAML
printf 'Pet:\n  type: object\n  required: [id, name]\n  properties:\n    id: {type: integer}\n    name: {type: string}\n' >"$r/api/schemas/pet.yaml"
printf 'sdk:\n  spec: api/openapi.yaml\n  diff:\n    enabled: true\n    fail_on_breaking: true\n' >"$r/.nolk/release.yaml"
(cd "$r" && git add . && git commit -qm api && git tag v1.0.0)
printf 'Pet:\n  type: object\n  required: [id]\n  properties:\n    id: {type: integer}\n    name: {type: string}\n' >"$r/api/schemas/pet.yaml"
(cd "$r" && git commit -qam "name optional")
expect_stdout "breaking change in a referenced file" "SDK Release: Generating SDKs
  (dry-run mode)

Error: release.RunSDK: breaking API changes detected
" bash -c "cd '$r' && PATH='$BIN' '$NOLK' release --target sdk --dry-run"
# sdk diff against the tag takes the same road.
out=$(cd "$r" && "$NOLK" sdk diff --base v1.0.0 --spec api/openapi.yaml 2>/dev/null)
expect_contains "Breaking: 1 breaking change(s) detected
  - GET /pets: response property \"name\" of the response 200 is no longer required" "$out"

finish
