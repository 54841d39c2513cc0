#!/usr/bin/env bash
# nolk work --status against myrepos, gita and two xargs baselines over the
# same workspace of N repositories (default 200) of 100 commits each: a
# quarter clean, a quarter dirty (one modified, one untracked file), a
# quarter two commits ahead, a quarter three commits behind after a fetch.
# One hyperfine run times
#   nolk             nolk work --status
#   mr -j 8          mr -j 8 status
#   gita             gita ll
#   4-command limit  the four git programs per repository that the separate
#                    queries need (branch, changed files, ahead, behind),
#                    repositories side by side under xargs -P 64
#   v2 floor         one `git status --porcelain=v2 --branch` per repository
#                    under xargs -P 64: what one git program per repository costs
# and prints each median with nolk's ratio to it. Before timing, nolk's rows
# and its health figures are checked against the known state.
#   bench/workspace-status.sh [path/to/nolk]   (BENCH_SIZES="200", BENCH_RUNS=10,
#                                               BENCH_COMMITS=100, BENCH_THOUSAND=1
#                                               adds the 1000-repository check)
set -euo pipefail
nolk=${1:-${NOLK:-build/release/nolk}}
nolk=$(cd "$(dirname "$nolk")" && pwd)/$(basename "$nolk")
sizes=${BENCH_SIZES:-200}
runs=${BENCH_RUNS:-10}
commits=${BENCH_COMMITS:-100}
for tool in git hyperfine gita mr python3 xargs; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool missing (scripts/bootstrap installs it)"; exit 0; }
done

root=$(mktemp -d "${TMPDIR:-/tmp}/nolk-bench-XXXXXX")
trap 'rm -rf "$root"' EXIT
export HOME=$root/home XDG_CONFIG_HOME=$root/home/.config
mkdir -p "$HOME"
export GIT_CONFIG_NOSYSTEM=1 GIT_CONFIG_GLOBAL=$HOME/.gitconfig
git config --global user.name Bench && git config --global user.email bench@example.com
git config --global init.defaultBranch main
git config --global advice.detachedHead false
export NO_COLOR=1

# One template history of $commits commits, made at once with fast-import.
template=$root/template.git
git init -q --bare "$template"
python3 - "$commits" <<'PY' | git -C "$template" fast-import --quiet
import sys
n = int(sys.argv[1])
out = sys.stdout
for i in range(1, n + 1):
    body = f"line {i}\n"
    msg = f"commit {i}\n"
    out.write("commit refs/heads/main\n")
    out.write(f"committer Bench <bench@example.com> {1700000000 + i} +0000\n")
    out.write(f"data {len(msg)}\n{msg}")
    out.write(f"M 644 inline file-{i % 40}.txt\ndata {len(body)}\n{body}")
    out.write(f"M 644 inline README.md\ndata {len(body)}\n{body}\n")
PY

# make_workspace DIR N: repository i is clean (i%4==0), dirty (1: one modified,
# one untracked), ahead (2: two local commits) or behind (3: three upstream commits).
make_workspace() {
  local ws=$1 n=$2 i name
  mkdir -p "$ws" "$ws.remotes"
  for ((i = 0; i < n; i++)); do
    name=$(printf 'repo-%04d' "$i")
    git clone -q --bare "$template" "$ws.remotes/$name.git"
    git clone -q "$ws.remotes/$name.git" "$ws/$name"
    case $((i % 4)) in
      1) echo change >>"$ws/$name/README.md"; echo new >"$ws/$name/untracked.txt" ;;
      2) for c in 1 2; do echo "$c" >"$ws/$name/local-$c.txt"; git -C "$ws/$name" add .; git -C "$ws/$name" commit -qm "local $c"; done ;;
      3) for c in 1 2 3; do echo "$c" >"$ws/$name/up-$c.txt"; git -C "$ws/$name" add .; git -C "$ws/$name" commit -qm "up $c"; done
         git -C "$ws/$name" push -q origin main 2>/dev/null
         git -C "$ws/$name" reset -q --hard HEAD~3 ;;
    esac
  done
}

# check_counts WS N: nolk's rows and figures match the fixture.
check_counts() {
  local ws=$1 n=$2 out want i name row
  out=$(cd "$ws" && "$nolk" work --status)
  for ((i = 0; i < n; i++)); do
    name=$(printf 'repo-%04d' "$i")
    case $((i % 4)) in
      0) want="0 0 0 0" ;;
      1) want="1 1 0 0" ;;
      2) want="0 0 0 2" ;;
      3) want="0 0 0 0" ;;
    esac
    row=$(printf '%s\n' "$out" | awk -v n="$name" '$1 == n { print $2, $3, $4, $5 }')
    [ "$row" = "$want" ] || { echo "FAIL: $name shows '$row', want '$want'" >&2; return 1; }
  done
  local dirty=$(((n + 2) / 4)) ahead=$(((n + 1) / 4)) behind=$((n / 4))
  want="$n repos │ $dirty dirty │ $ahead to push │ $behind to pull"
  out=$(cd "$ws" && "$nolk" health)
  case "$out" in *"$want"*) ;; *) echo "FAIL: health says '$out', want '$want'" >&2; return 1 ;; esac
}

# The two xargs baselines read the folder list from a file.
four=$root/four.sh
cat >"$four" <<'SH'
#!/bin/sh
# The four queries of one repository, one after another.
git -C "$1" rev-parse --abbrev-ref HEAD
git -C "$1" status --porcelain
git -C "$1" rev-list --count '@{u}..HEAD'
git -C "$1" rev-list --count 'HEAD..@{u}'
SH
chmod +x "$four"

echo "nolk: $nolk ($(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)), $commits commits per repository, $runs runs"
for n in $sizes; do
  ws=$root/ws-$n
  echo
  echo "== N=$n: building the workspace"
  make_workspace "$ws" "$n"
  check_counts "$ws" "$n"
  echo "counts: nolk matches the fixture"

  # gita and myrepos over the same folders.
  rm -rf "$XDG_CONFIG_HOME/gita"
  gita add "$ws"/repo-* >/dev/null
  for d in "$ws"/repo-*; do printf '[%s]\ncheckout = false\n\n' "$d"; done >"$HOME/.mrconfig"
  printf '%s\n' "$ws"/repo-* >"$root/list-$n"

  json=$root/n$n.json
  (cd "$ws" && hyperfine --style none --warmup 2 --runs "$runs" --export-json "$json" \
    -n nolk "$nolk work --status" \
    -n "mr -j 8" "mr -j 8 status" \
    -n gita "gita ll" \
    -n "4-command limit" "xargs -P 64 -n 1 $four <$root/list-$n" \
    -n "v2 floor" "xargs -P 64 -I{} git -C {} status --porcelain=v2 --branch <$root/list-$n" \
    >/dev/null 2>&1)
  python3 - "$json" <<'PY'
import json, sys
res = json.load(open(sys.argv[1]))["results"]
med = {r["command"]: r["median"] for r in res}
base = med["nolk"]
for r in res:
    m = r["median"]
    ratio = "" if r["command"] == "nolk" else f"nolk is {base / m:5.2f}x of it"
    print(f"  {r['command']:<16} median {m * 1000:8.1f} ms   {ratio}")
PY
  rm -rf "$ws" "$ws.remotes"
done

[ "${BENCH_THOUSAND:-0}" = 1 ] || exit 0
# A thousand repositories under a low descriptor limit: no error rows.
echo
echo "== N=1000: no error rows under ulimit -n 256"
ws=$root/ws-1000
make_workspace "$ws" 1000
out=$(cd "$ws" && ulimit -n 256 && "$nolk" work --status)
errors=$(printf '%s\n' "$out" | grep -c 'error:' || true)
rows=$(printf '%s\n' "$out" | grep -c '^ repo-' || true)
printf '  %d rows, %d error rows\n' "$rows" "$errors"
[ "$rows" -eq 1000 ] && [ "$errors" -eq 0 ] || { echo "FAIL: expected 1000 rows without errors" >&2; exit 1; }
check_counts "$ws" 1000
echo "counts: nolk matches the fixture"
