#!/usr/bin/env bash
# health: one line of figures, and with --verbose which repositories.
source "$(dirname "$0")/common.sh"
source "$(dirname "$0")/work_lib.bash"
require git

repo api
repo core
repo docs
printf 'base_path: %s\nrepos:\n  api: {}\n  core: {}\n  docs: {}\n' "$WS" >"$WORK/repos.yaml"
cd "$WORK"

expect_output "all clean, no registry path" "
3 repos │ clean │ synced │ up to date

" "$NOLK" health
expect_output "verbose with nothing to list" "
3 repos │ clean │ synced │ up to date


" "$NOLK" health --verbose

ahead core 2 && ahead api 1 && modified api && behind docs 1
mkdir -p "$WS/broken" && git -C "$WS/broken" init -q
printf 'base_path: %s\nrepos:\n  api: {}\n  core: {}\n  docs: {}\n  broken: {}\n' "$WS" >"$WORK/repos.yaml"
expect_output "mixed" "
4 repos │ 1 dirty │ 2 to push │ 1 to pull │ 1 errors

Dirty: api
Ahead: api, core
Behind: docs
Errors: broken

" "$NOLK" health --verbose

# Seven dirty repositories: the first five in name order and "+2 more".
rm "$WORK/repos.yaml"
mkdir -p "$WORK/seven" && cd "$WORK/seven"
for n in g f e d c b a; do git_repo "$n" >/dev/null && echo x >>"$n/README.md"; done
expect_output "seven dirty" "
7 repos │ 7 dirty │ synced │ up to date

Dirty: a, b, c, d, e +2 more

" "$NOLK" health --verbose

# --registry takes the next word even when it begins with "-".
cd "$WORK"
expect_output "dash path" "failed to load registry: failed to read registry file: open -odd: no such file or directory
" "$NOLK" health --registry -odd

finish
