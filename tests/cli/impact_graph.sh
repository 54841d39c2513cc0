#!/usr/bin/env bash
# impact: direct and transitive dependents from the registry's depends_on.
source "$(dirname "$0")/common.sh"

mkdir -p "$WORK/ws" && cd "$WORK/ws"
desc40=$(printf 'x%.0s' $(seq 40))
desc41="$(printf 'y%.0s' $(seq 37))abcd"
cat >repos.yaml <<YAML
repos:
  A:
    description: The base
  B:
    depends_on: [A]
    description: $desc41
  C:
    depends_on: [A]
    description: $desc40
  D:
    depends_on: [B]
YAML

expect_output "direct and transitive" "
Impact analysis for  A 
The base

● 2 direct dependent(s):
    B - $(printf 'y%.0s' $(seq 37))...
    C - $desc40

○ 1 transitive dependent(s):
    D

Summary: Changes to  A  affect 3/3 repos
" "$NOLK" impact A
expect_output "nobody depends on D" "
Impact analysis for  D 

✓ No repos depend on D
" "$NOLK" impact D

# Where the name may stand.
expect_contains "Impact analysis for  B " "$("$NOLK" impact B --registry "$WORK/ws/repos.yaml")"
expect_contains "Impact analysis for  B " "$("$NOLK" impact --registry="$WORK/ws/repos.yaml" B)"
expect_output "path taken as the name" "repo '$WORK/ws/repos.yaml' not found in registry
" "$NOLK" impact --registry "$WORK/ws/repos.yaml" B
expect_status 1 "$NOLK" impact --registry "$WORK/ws/repos.yaml" B
expect_output "unknown name" "repo 'Z' not found in registry
" "$NOLK" impact Z

# The usage text.
for args in "" "--registry=$WORK/ws/repos.yaml" "-registry=x --registry=$WORK/ws/repos.yaml"; do
  # shellcheck disable=SC2086
  expect_output "usage for '$args'" "usage: nolk impact <repo-name>
" "$NOLK" impact $args
done
expect_output "empty first word" "usage: nolk impact <repo-name>
" "$NOLK" impact "" A

# A cycle is no error: B is A's only dependent.
mkdir -p "$WORK/cycle" && cd "$WORK/cycle"
printf 'repos:\n  A:\n    depends_on: [B]\n  B:\n    depends_on: [A]\n' >repos.yaml
expect_output "cycle" "
Impact analysis for  A 

● 1 direct dependent(s):
    B

Summary: Changes to  A  affect 1/1 repos
" "$NOLK" impact A

# A name in depends_on that the registry lacks does not matter here.
printf 'repos:\n  A:\n    depends_on: [ghost]\n' >"$WORK/ghost.yaml"
expect_contains "No repos depend on A" "$("$NOLK" impact A --registry "$WORK/ghost.yaml")"

# Without a registry file it never scans.
mkdir -p "$WORK/noreg" && cd "$WORK/noreg"
git_repo A >/dev/null
expect_output "no registry" "impact analysis requires repos.yaml with dependency information
" "$NOLK" impact A
printf 'repos: [x\n' >"$WORK/bad.yaml"
out=$("$NOLK" impact A --registry="$WORK/bad.yaml" 2>&1)
expect_contains "failed to load registry: failed to parse registry file: " "$out"

finish
