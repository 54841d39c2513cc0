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
want="
3 open issue(s):

  #12 [beta] Docs 5m ago
  #3 [alpha] Crash on start [bug, p1] @ann, @bob 3h ago
  #1 [alpha] $(printf 'T%.0s' {1..57})... 1w ago

Error: gamma: HTTP 502: Bad Gateway

"
# Piped, the output is the table alone; on a terminal the progress lines
# come first and are erased.
expect_run "merged, sorted, errors last" 0 "$want" "" "$NOLK" issues
if command -v script >/dev/null; then
  expect_output "progress on a terminal" "$(progress Fetching alpha beta gamma)$want" on_tty "$NOLK" issues
fi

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
expect_output "no error line for unresolved repositories" "
2 open issue(s):

  #3 [alpha] Crash on start [bug, p1] @ann, @bob 3h ago
  #1 [alpha] $(printf 'T%.0s' {1..57})... 1w ago
" "$NOLK" issues

# Every fetch failing is the command's failure, not "no issues".
for r in alpha beta gamma; do answer issue $r "" 1 "boom $r"; done
expect_run "all failing" 1 "Error: alpha: boom alpha
Error: beta: boom beta
Error: gamma: boom gamma
" "failed to fetch issues from every repo
" "$NOLK" issues
# One succeeding with nothing open is no failure.
answer issue beta "[]" 0
expect_run "all but one failing" 0 "No open issues found.
" "" "$NOLK" issues

# gh's own shapes: plain lists for labels and assignees, a notice on its
# standard error; and a title and names that try to drive the terminal.
answer issue alpha "[{\"number\": 4, \"title\": \"Fix \\u001b[31mred\\u001b]0;owned\\u0007 now\", \"createdAt\": \"$(ago '2 hours')\",
  \"labels\": [{\"id\": \"LA_1\", \"name\": \"bug\\u001b[2J\", \"color\": \"d73a4a\"}],
  \"assignees\": [{\"id\": \"U_1\", \"login\": \"ann\\r\", \"name\": \"Ann\"}],
  \"author\": {\"login\": \"bob\", \"is_bot\": false}}]" 0 "
A new release of gh is available: 2.40.0 → 2.62.0
"
answer issue beta "[]" 0
answer issue gamma "[]" 0
expect_run "real gh shapes, controls replaced" 0 "
1 open issue(s):

  #4 [alpha] Fix ?[31mred?]0;owned? now [bug?[2J] @ann? 2h ago
" "" "$NOLK" issues
# Times far from now: kept as the instants they are, sorted by instant, ages
# held at the longest duration instead of wrapping.
answer issue alpha "[{\"number\": 1, \"title\": \"Old\", \"createdAt\": \"1600-01-01T00:00:00Z\"},
  {\"number\": 2, \"title\": \"Future\", \"createdAt\": \"9999-12-31T23:59:59Z\"},
  {\"number\": 3, \"title\": \"Undated\"},
  {\"number\": 4, \"title\": \"Recent\", \"createdAt\": \"$(ago '2 hours')\"},
  {\"number\": 5, \"title\": \"Older\", \"createdAt\": \"1650-01-01T00:00:00+01:00\"}]" 0
expect_run "far times" 0 "
5 open issue(s):

  #2 [alpha] Future -153722867m ago
  #4 [alpha] Recent 2h ago
  #5 [alpha] Older 3558mo ago
  #1 [alpha] Old 3558mo ago
  #3 [alpha] Undated 3558mo ago
" "" "$NOLK" issues

# An answer that is no JSON list is that repository's error.
answer issue alpha "[{\"number\": 9, \"title\": \"ok\", \"createdAt\": \"$(ago '2 hours')\"}]" 0
answer issue beta "{\"number\": 1}" 0
answer issue gamma "" 1 "boom gamma"
out=$("$NOLK" issues)
expect_contains "  #9 [alpha] ok 2h ago" "$out"
expect_contains "Error: beta: json: cannot unmarshal object" "$out"
expect_contains "Error: gamma: boom gamma" "$out"

# An empty workspace.
registry
expect_run "no repositories" 0 "No open issues found.
" "" "$NOLK" issues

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
expect_output "scanned workspace" "
1 open issue(s):

  #5 [one] Scanned 2d ago
" "$NOLK" issues
expect_contains "other/one" "$(cat "$BIN/gh.log")"

finish
