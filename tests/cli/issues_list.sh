#!/usr/bin/env bash
# nolk issues: open issues of every repository through gh, newest first.
source "$(dirname "$0")/common.sh"
source "$(dirname "$0")/issues_lib.bash"

registry alpha beta gamma
cd "$WORK/ws"
title61=$(printf 'T%.0s' {1..61})
answer issue alpha "[{\"number\": 3, \"title\": \"Crash on start\", \"createdAt\": \"$(ago '3 hours')\",
  \"labels\": {\"nodes\": [{\"name\": \"bug\"}, {\"name\": \"p1\"}]},
  \"assignees\": {\"nodes\": [{\"login\": \"ann\"}, {\"login\": \"bob\"}]}, \"url\": \"u\"},
  {\"number\": 1, \"title\": \"$title61\", \"createdAt\": \"$(ago '10 days')\"}]"
answer issue beta "[{\"number\": 12, \"title\": \"Docs\", \"createdAt\": \"$(ago '5 minutes')\", \"extra\": true}]"
answer issue gamma "" 1 "HTTP 502: Bad Gateway
"
expect_output "merged, sorted, errors last" "$(progress Fetching alpha beta gamma)
3 open issue(s):

  #12 [beta] Docs 5m ago
  #3 [alpha] Crash on start [bug, p1] @ann, @bob 3h ago
  #1 [alpha] $(printf 'T%.0s' {1..57})... 1w ago

Error: gamma: HTTP 502: Bad Gateway

" "$NOLK" issues
expect_status 0 "$NOLK" issues

# The limit: 10 for none and for 0, else passed on; the assignee after it.
limits() { grep -A1 -- '^--limit$' "$BIN/gh.log" | grep -v -- '^--' | sort | uniq -c | tr -s ' '; }
rm -f "$BIN/gh.log"; "$NOLK" issues >/dev/null
expect_output "default limit" " 3 10
" limits
rm -f "$BIN/gh.log"; "$NOLK" issues --limit 0 >/dev/null
expect_output "limit 0" " 3 10
" limits
rm -f "$BIN/gh.log"; "$NOLK" issues --limit 3 --assignee @me >/dev/null
expect_output "gh argv with limit and assignee" "issue
list
--repo
acme/alpha
--state
open
--limit
3
--json
number,title,state,createdAt,author,assignees,labels,url
--assignee
@me
--
" head -13 "$BIN/gh.log"
rm -f "$BIN/gh.log"; "$NOLK" issues --limit -5 >/dev/null
expect_output "negative limit passed on" " 3 -5
" limits

# "Could not resolve" and "no issues" are empty repositories, not errors.
answer issue gamma "" 1 "GraphQL: Could not resolve to a Repository with the name 'acme/gamma'.
"
answer issue beta "" 1 "no issues match your search in acme/beta
"
expect_output "no error line for unresolved repositories" "$(progress Fetching alpha beta gamma)
2 open issue(s):

  #3 [alpha] Crash on start [bug, p1] @ann, @bob 3h ago
  #1 [alpha] $(printf 'T%.0s' {1..57})... 1w ago
" "$NOLK" issues

# Every fetch failing: no issues, and the errors are not printed.
for r in alpha beta gamma; do answer issue $r "" 1 "boom $r"; done
expect_output "all failing" "$(progress Fetching alpha beta gamma)No open issues found.
" "$NOLK" issues
# An answer that is no JSON list is that repository's error.
answer issue alpha "[{\"number\": 9, \"title\": \"ok\", \"createdAt\": \"$(ago '2 hours')\"}]" 0
answer issue beta "{\"number\": 1}" 0
out=$("$NOLK" issues)
expect_contains "  #9 [alpha] ok 2h ago" "$out"
expect_contains "Error: beta: json: cannot unmarshal object" "$out"
expect_contains "Error: gamma: boom gamma" "$out"

# An empty workspace.
registry
expect_output "no repositories" "$(printf '\033[2K\r')No open issues found.
" "$NOLK" issues

# gh missing: the error before anything else.
expect_output "gh missing" "'gh' CLI not found. Install from https://cli.github.com
" env PATH=/nonexistent "$NOLK" issues
expect_status 1 env PATH=/nonexistent "$NOLK" issues

# Registry failures.
expect_output "bad registry path" "failed to load registry: failed to read registry file: open $WORK/none.yaml: no such file or directory
" "$NOLK" issues --registry "$WORK/none.yaml"

# Without repos.yaml the working folder is scanned; the org comes from a remote.
mkdir -p "$WORK/scan" && cd "$WORK/scan"
git_repo one >/dev/null && git -C one remote add origin git@github.com:other/one.git
answer issue one "[{\"number\": 5, \"title\": \"Scanned\", \"createdAt\": \"$(ago '2 days')\"}]"
rm -f "$BIN/gh.log"
expect_output "scanned workspace" "$(progress Fetching one)
1 open issue(s):

  #5 [one] Scanned 2d ago
" "$NOLK" issues
expect_contains "other/one" "$(cat "$BIN/gh.log")"

finish
