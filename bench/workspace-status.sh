#!/usr/bin/env bash
# nolk work --status against gita, myrepos and a plain shell loop over the same
# workspace: N repositories (50 and 200) of a few hundred commits each, a fixed
# mix of clean, dirty, ahead and behind. Prints each tool's median and its ratio
# to nolk, checks nolk's counts against the known state, and finally checks that
# a workspace of 1000 repositories gives no error rows under a low descriptor
# limit.
#   bench/workspace-status.sh [path/to/nolk]     (BENCH_SIZES="50 200", BENCH_RUNS=10)
set -euo pipefail
nolk=${1:-${NOLK:-build/release/nolk}}
nolk=$(cd "$(dirname "$nolk")" && pwd)/$(basename "$nolk")
sizes=${BENCH_SIZES:-"50 200"}
runs=${BENCH_RUNS:-10}
commits=${BENCH_COMMITS:-300}
for tool in git hyperfine gita mr python3; do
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
    if i > 1:
        pass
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
      0 | 3) want="0 0 0 0" ;;
      1) want="1 1 0 0" ;;
      2) want="0 0 0 2" ;;
    esac
    row=$(printf '%s\n' "$out" | awk -v n="$name" '$1 == n { print $2, $3, $4, $5 }')
    [ "$row" = "$want" ] || { echo "FAIL: $name shows '$row', want '$want'" >&2; return 1; }
  done
  local dirty=$(((n + 2) / 4)) ahead=$(((n + 1) / 4)) behind=$((n / 4))
  want="$n repos │ $dirty dirty │ $ahead to push │ $behind to pull"
  out=$(cd "$ws" && "$nolk" health)
  case "$out" in *"$want"*) ;; *) echo "FAIL: health says '$out', want '$want'" >&2; return 1 ;; esac
}

loop_script=$root/loop.sh
cat >"$loop_script" <<'LOOP'
#!/usr/bin/env bash
# The same four git commands per repository, one repository after another.
for d in "$1"/*/; do
  git -C "$d" rev-parse --abbrev-ref HEAD
  git -C "$d" status --porcelain
  git -C "$d" rev-list --count '@{u}..HEAD'
  git -C "$d" rev-list --count 'HEAD..@{u}'
done >/dev/null 2>&1
LOOP
chmod +x "$loop_script"

echo "nolk: $nolk ($(nproc) cores), $commits commits per repository, $runs runs"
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
  {
    for d in "$ws"/repo-*; do printf '[%s]\ncheckout = false\n\n' "$d"; done
  } >"$HOME/.mrconfig"

  json=$root/n$n.json
  (cd "$ws" && hyperfine --style none --warmup 2 --runs "$runs" --export-json "$json" \
    -n nolk "$nolk work --status" \
    -n "gita ll" "gita ll" \
    -n "mr -j 8 status" "mr -j 8 status" \
    -n "shell loop" "$loop_script $ws" >/dev/null)
  python3 - "$json" <<'PY'
import json, sys
res = json.load(open(sys.argv[1]))["results"]
med = {r["command"]: r["median"] for r in res}
base = med["nolk"]
for r in res:
    print(f"  {r['command']:<16} median {r['median'] * 1000:8.1f} ms   x{r['median'] / base:5.2f} of nolk")
PY
  rm -rf "$ws" "$ws.remotes"
done

# A thousand repositories under a low descriptor limit: no error rows.
echo
echo "== N=1000: no error rows"
ws=$root/ws-1000
make_workspace "$ws" 1000
start=$(date +%s.%N)
out=$(cd "$ws" && ulimit -n 256 && "$nolk" work --status)
end=$(date +%s.%N)
errors=$(printf '%s\n' "$out" | grep -c 'error:' || true)
rows=$(printf '%s\n' "$out" | grep -c '^ repo-' || true)
printf '  %d rows, %d error rows, %.2f s\n' "$rows" "$errors" "$(echo "$end - $start" | bc -l 2>/dev/null || python3 -c "print($end-$start)")"
[ "$rows" -eq 1000 ] && [ "$errors" -eq 0 ] || { echo "FAIL: expected 1000 rows without errors" >&2; exit 1; }
check_counts "$ws" 1000
echo "counts: nolk matches the fixture"
