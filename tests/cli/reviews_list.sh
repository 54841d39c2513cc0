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

expect_output "sorted and counted, drafts dropped" "$(progress Fetching api web)
5 open PR(s) · 3 pending · 1 approved · 1 changes requested

  #2 [api] Waiting @bob  ○ pending review  5h ago
  #8 [web] $(printf 'P%.0s' {1..47})... @eve  ○ pending review  2d ago
  #9 [web] Odd @fay  ○ pending review  30m ago
  #1 [api] Approved @ann  ✓ approved  2h ago
  #7 [web] Changes @dee  ● changes requested  3d ago
" "$NOLK" reviews

expect_output "drafts with --all" "$(progress Fetching api web)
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
expect_output "one approved" "$(progress Fetching api web)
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
expect_output "only a draft and an error" "$(progress Fetching api web)No open PRs found.
" "$NOLK" reviews
answer pr web "" 1 "GraphQL: Could not resolve to a Repository
"
expect_output "unresolved repository" "$(progress Fetching api web)
1 open PR(s) · 1 pending

  #3 [api] Draft [draft] @cy  ○ pending review  1h ago
" "$NOLK" reviews --all

registry
expect_output "no repositories" "$(printf '\033[2K\r')No open PRs found.
" "$NOLK" reviews
expect_output "gh missing" "'gh' CLI not found. Install from https://cli.github.com
" env PATH=/nonexistent "$NOLK" reviews

finish
