#!/usr/bin/env bash
# nolk reviews: open pull requests through gh, those waiting for review first.
source "$(dirname "$0")/common.sh"
source "$(dirname "$0")/issues_lib.bash"

registry api web
cd "$WORK/ws"
pr() { # number title decision draft age author
  printf '{"number": %s, "title": "%s", "reviewDecision": "%s", "isDraft": %s, "createdAt": "%s", "author": {"login": "%s"}, "reviews": {"nodes": [{"state": "COMMENTED", "author": {"login": "x"}}]}}' \
    "$1" "$2" "$3" "$4" "$(ago "$5")" "$6"
}
title51=$(printf 'P%.0s' {1..51})
answer pr api "[$(pr 1 Approved APPROVED false '2 hours' ann), $(pr 2 Waiting '' false '5 hours' bob), $(pr 3 Draft '' true '1 hours' cy)]"
answer pr web "[$(pr 7 Changes CHANGES_REQUESTED false '3 days' dee), $(pr 8 "$title51" REVIEW_REQUIRED false '2 days' eve), $(pr 9 Odd DISMISSED false '30 minutes' fay)]"

want="
5 open PR(s) · 3 pending · 1 approved · 1 changes requested

  #2 [api] Waiting @bob  ○ pending review  5h ago
  #8 [web] $(printf 'P%.0s' {1..47})... @eve  ○ pending review  2d ago
  #9 [web] Odd @fay  ○ pending review  30m ago
  #1 [api] Approved @ann  ✓ approved  2h ago
  #7 [web] Changes @dee  ● changes requested  3d ago
"
expect_run "sorted and counted, drafts dropped" 0 "$want" "" "$NOLK" reviews
if command -v script >/dev/null; then
  expect_output "progress on a terminal" "$(progress Fetching api web)$want" on_tty "$NOLK" reviews
fi

expect_output "drafts with --all" "
6 open PR(s) · 4 pending · 1 approved · 1 changes requested

  #3 [api] Draft [draft] @cy  ○ pending review  1h ago
  #2 [api] Waiting @bob  ○ pending review  5h ago
  #8 [web] $(printf 'P%.0s' {1..47})... @eve  ○ pending review  2d ago
  #9 [web] Odd @fay  ○ pending review  30m ago
  #1 [api] Approved @ann  ✓ approved  2h ago
  #7 [web] Changes @dee  ● changes requested  3d ago
" "$NOLK" reviews --all

# Only the parts above zero; the author goes to gh, no limit does.
answer pr web "" 1 "no pull requests match your search
"
rm -f "$BIN/gh.log"
expect_output "one approved" "
2 open PR(s) · 1 pending · 1 approved

  #2 [api] Waiting @bob  ○ pending review  5h ago
  #1 [api] Approved @ann  ✓ approved  2h ago
" "$NOLK" reviews --author ann
expect_output "gh argv" "pr
list
--repo
acme/api
--state
open
--json
number,title,state,isDraft,createdAt,author,reviewDecision,reviews,url
--author
ann
--
" head -11 "$BIN/gh.log"

# Failures are listed after the rows; not when nothing is shown.
answer pr web "" 1 "HTTP 401: Bad credentials
"
out=$("$NOLK" reviews)
expect_contains "  #1 [api] Approved @ann  ✓ approved  2h ago

Error: web: HTTP 401: Bad credentials" "$out"
answer pr api "[$(pr 3 Draft '' true '1 hours' cy)]"
expect_output "only a draft and an error" "No open PRs found.
" "$NOLK" reviews
# Every fetch failing is the command's failure.
answer pr api "" 1 "HTTP 502: Bad Gateway
"
expect_run "all failing" 1 "Error: api: HTTP 502: Bad Gateway

Error: web: HTTP 401: Bad credentials

" "failed to fetch PRs from every repo
" "$NOLK" reviews
answer pr api "[$(pr 3 Draft '' true '1 hours' cy)]" 0
answer pr web "" 1 "GraphQL: Could not resolve to a Repository
"
expect_output "unresolved repository" "
1 open PR(s) · 1 pending

  #3 [api] Draft [draft] @cy  ○ pending review  1h ago
" "$NOLK" reviews --all

# gh's own shapes (reviews as a plain list, a notice on standard error), and
# text that tries to drive the terminal.
answer pr web "[{\"number\": 5, \"title\": \"Bump \\u001b[5mdeps\", \"isDraft\": false, \"createdAt\": \"$(ago '4 hours')\",
  \"author\": {\"login\": \"dependabot\\u0007\", \"is_bot\": true}, \"reviewDecision\": \"\",
  \"reviews\": [{\"id\": \"R_1\", \"state\": \"COMMENTED\", \"author\": {\"login\": \"x\"}}]}]" 0 "
A new release of gh is available: 2.40.0 → 2.62.0
"
answer pr api "[]" 0
expect_run "real gh shapes, controls replaced" 0 "
1 open PR(s) · 1 pending

  #5 [web] Bump ?[5mdeps @dependabot?  ○ pending review  4h ago
" "" "$NOLK" reviews

registry
expect_run "no repositories" 0 "No open PRs found.
" "" "$NOLK" reviews
expect_output "gh missing" "'gh' CLI not found. Install from https://cli.github.com
" env PATH=/nonexistent "$NOLK" reviews

finish
