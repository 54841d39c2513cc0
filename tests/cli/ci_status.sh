#!/usr/bin/env bash
# nolk ci: the latest workflow run of one branch per repository, through gh.
source "$(dirname "$0")/common.sh"
source "$(dirname "$0")/issues_lib.bash"

run() { # conclusion status name age
  printf '[{"name": "%s", "status": "%s", "conclusion": "%s", "headBranch": "main", "createdAt": "%s", "updatedAt": "%s", "url": "u"}]' \
    "$3" "$2" "$1" "$(ago '9 days')" "$(ago "$4")"
}
# row MARK NAME WORKFLOW AGE: a row as printed without colour.
row() { printf '  %s %-18s %-22s %s\n' "$1" " $2 " "$3" "$4"; }

names="a-run b-fail c-queue d-wait e-skip f-ok g-cancel h-odd i-none j-empty k-broken"
registry $names
cd "$WORK/ws"
answer run a-run "$(run '' in_progress Build '5 minutes')"
answer run b-fail "$(run failure completed 'A very long workflow name' '2 hours')"
answer run c-queue "$(run '' queued Test '1 minutes')"
answer run d-wait "$(run '' waiting Deploy '3 hours')"
answer run e-skip "$(run skipped completed Lint '1 days')"
answer run f-ok "$(run success completed CI '2 days')"
answer run g-cancel "$(run cancelled completed CI '8 days')"
answer run h-odd "$(run startup_failure completed CI '40 days')"
answer run i-none "" 1 "
  no workflows found in acme/i-none  
"
answer run j-empty "[]"
answer run k-broken "" 1 "  HTTP 404: Not Found
"
all_rows="$(row ● a-run Build 5m\ ago)
$(row ✗ b-fail 'A very long workf...' 2h\ ago)
$(row ○ c-queue Test 1m\ ago)
$(row — d-wait Deploy 3h\ ago)
$(row — e-skip Lint 1d\ ago)
$(row ✓ f-ok CI 2d\ ago)
$(row ○ g-cancel CI 1w\ ago)
$(row ? h-odd CI 1mo\ ago)"
want="
11 repos checked · 1 passing · 1 failing · 2 pending · 2 no CI

$all_rows

Error: k-broken: HTTP 404: Not Found
"
expect_run "marks, counts and errors" 0 "$want" "" "$NOLK" ci
if command -v script >/dev/null; then
  # shellcheck disable=SC2086
  expect_output "progress on a terminal" "$(progress Checking $names)$want" on_tty "$NOLK" ci
fi

# --failed: the same counts, only the failed rows.
expect_output "failed only" "
11 repos checked · 1 passing · 1 failing · 2 pending · 2 no CI

$(row ✗ b-fail 'A very long workf...' 2h\ ago)

Error: k-broken: HTTP 404: Not Found
" "$NOLK" ci --failed

# The branch: main unless given.
rm -f "$BIN/gh.log"; "$NOLK" ci >/dev/null
expect_output "gh argv" "run
list
--repo
acme/a-run
--branch
main
--limit
1
--json
name,status,conclusion,headBranch,createdAt,updatedAt,url
--
" head -11 "$BIN/gh.log"
rm -f "$BIN/gh.log"; "$NOLK" ci --branch develop >/dev/null
expect_output "branch given" "develop
" sed -n 6p "$BIN/gh.log"

# Every fetch failing is the command's failure; "no workflows" is no failure.
registry one two
for r in one two; do answer run $r "" 1 "boom $r"; done
expect_run "all failing" 1 "Error: one: boom one
Error: two: boom two
" "failed to fetch CI status from every repo
" "$NOLK" ci
answer run two "" 1 "no workflows found"
expect_run "one without CI" 0 "
2 repos checked · 1 no CI


Error: one: boom one
" "" "$NOLK" ci

# A workflow name that tries to drive the terminal; a notice on gh's stderr.
answer run one '[{"name": "CI\u001b[8m", "status": "completed", "conclusion": "success", "updatedAt": "'"$(ago '2 hours')"'"}]' 0 "
A new release of gh is available
"
expect_run "controls replaced" 0 "
2 repos checked · 1 passing · 1 no CI

$(row ✓ one 'CI?[8m' 2h\ ago)
" "" "$NOLK" ci

# Names against the 18-column field: 16 characters fill it, longer push the row.
registry sixteen-chars-xx a-name-of-twenty-chr
answer run sixteen-chars-xx "$(run success completed CI '2 hours')"
answer run a-name-of-twenty-chr "$(run success completed CI '2 hours')"
expect_output "field widths" "
2 repos checked · 2 passing

  ✓  a-name-of-twenty-chr  CI                     2h ago
  ✓  sixteen-chars-xx  CI                     2h ago
" "$NOLK" ci

# Colour does not move the columns.
if command -v script >/dev/null; then
  plain=$("$NOLK" ci | sed 's/.*\r//')
  coloured=$(tty_plain "$NOLK" ci | sed 's/.*\r//')
  [ "$plain" = "$coloured" ] || { fail "colour moves the columns"; diff <(echo "$plain") <(echo "$coloured") >&2; }
  raw=$(env -u NO_COLOR TERM=xterm-256color script -qec "$(printf '%q ' "$NOLK" ci)" /dev/null </dev/null)
  expect_contains '38;2;' "$raw"
fi

registry
expect_run "no repositories" 0 "
0 repos checked

" "" "$NOLK" ci
expect_output "gh missing" "'gh' CLI not found. Install from https://cli.github.com
" env PATH=/nonexistent "$NOLK" ci

finish
