#!/usr/bin/env bash
# nolk release changelog against git log and git-cliff on a repository of
# 100,000 commits made with git fast-import: a mix of conventional subjects
# with and without scopes, "!" marks, reverts, merges of topic branches,
# plain subjects and a few odd types, a tag every 500 commits (200 tags) and
# HEAD 250 commits past the last tag. Two ranges:
#   all       the whole history: nolk --from the root commit against
#             `git log --oneline --no-merges <root>..HEAD` alone and git-cliff
#             (one section per tag)
#   last-tag  nolk's default range against its two git runs (describe, then
#             log of the range) and `git-cliff --unreleased`
# nolk and git run in one hyperfine run; git-cliff's whole history takes
# minutes, so it has a run of its own with fewer repeats. The script checks
# that known commits land in the expected sections in every tool's output.
#   bench/changelog.sh [path/to/nolk]   (BENCH_SIZES="100000", BENCH_RUNS=10,
#                                        BENCH_CLIFF_RUNS=1, BENCH_TOOLS=folder)
# git-cliff is installed from the npm registry into bench/.tools/changelog,
# which git ignores; where it can't be had the git-cliff rows are left out.
set -euo pipefail
nolk=${1:-build/release/nolk}
nolk=$(cd "$(dirname "$nolk")" && pwd)/$(basename "$nolk")
here=$(cd "$(dirname "$0")" && pwd)
sizes=${BENCH_SIZES:-100000}
runs=${BENCH_RUNS:-10}
cliff_runs=${BENCH_CLIFF_RUNS:-1}
for tool in git hyperfine python3; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool missing (scripts/bootstrap installs it)"; exit 0; }
done

# The comparison tool, pinned, in a folder of the bench that git ignores.
tools=${BENCH_TOOLS:-$here/.tools/changelog}
mkdir -p "$tools"
mkdir -p "$here/.tools" && [ -f "$here/.tools/.gitignore" ] || echo '*' >"$here/.tools/.gitignore"
cliff=$tools/node_modules/.bin/git-cliff
if [ ! -x "$cliff" ] && command -v npm >/dev/null; then
  echo "installing git-cliff into $tools"
  npm install --prefix "$tools" --no-audit --no-fund --silent git-cliff@2.14.2 || true
fi
if [ -x "$cliff" ] && "$cliff" --version >/dev/null 2>&1; then :; else
  echo "git-cliff could not be installed: its rows are left out"
  cliff=
fi

root=$(mktemp -d "${TMPDIR:-/tmp}/nolk-bench-XXXXXX")
trap 'rm -rf "$root"' EXIT
export HOME=$root/home XDG_CONFIG_HOME=$root/home/.config
mkdir -p "$HOME"
export GIT_CONFIG_NOSYSTEM=1 GIT_CONFIG_GLOBAL=$HOME/.gitconfig NO_COLOR=1
git config --global user.name Bench && git config --global user.email bench@example.com

# Sections as nolk's default settings show them: breaking changes, then
# feat, fix, perf and refactor; every other type left out.
cat >"$root/cliff.toml" <<'TOML'
[changelog]
header = ""
body = """
{% if version %}## {{ version }}{% else %}## HEAD{% endif %}
{% set breaking = commits | filter(attribute="breaking", value=true) %}{% if breaking | length > 0 %}
### BREAKING CHANGES
{% for commit in breaking %}
- {% if commit.scope %}**{{ commit.scope }}**: {% endif %}{{ commit.message | split(pat="\n") | first }} ({{ commit.id | truncate(length=7, end="") }})
{%- endfor %}
{% endif %}{% for group, commits in commits | group_by(attribute="group") %}
### {{ group | striptags | trim }}
{% for commit in commits %}
- {% if commit.scope %}**{{ commit.scope }}**: {% endif %}{{ commit.message | split(pat="\n") | first }} ({{ commit.id | truncate(length=7, end="") }})
{%- endfor %}
{% endfor %}
"""
trim = true
footer = ""

[git]
conventional_commits = true
filter_unconventional = true
protect_breaking_commits = false
filter_commits = true
tag_pattern = "v[0-9].*"
sort_commits = "newest"
commit_parsers = [
  { message = "^feat", group = "<!-- 0 -->Features" },
  { message = "^fix", group = "<!-- 1 -->Bug Fixes" },
  { message = "^perf", group = "<!-- 2 -->Performance Improvements" },
  { message = "^refactor", group = "<!-- 3 -->Code Refactoring" },
  { message = ".*", skip = true },
]
TOML
# make_repo DIR N: N commits on main with the mix above (fixed seed).
make_repo() {
  local dir=$1 n=$2
  git init -q -b main "$dir"
  python3 - "$n" <<'PY' | git -C "$dir" fast-import --quiet
import random, sys
n = int(sys.argv[1])
rnd = random.Random(42)
out = sys.stdout
types = [("feat", 30), ("fix", 25), ("chore", 10), ("docs", 8), ("refactor", 5), ("test", 5),
         ("perf", 3), ("ci", 3), ("build", 2), ("style", 2), ("revert", 2), ("wip", 1)]
scopes = ["api", "cli", "core", "ui", "db", "auth", "build", "deps"]
words = "add remove update handle support fix improve rename move parse cache retry log".split()
things = "endpoint flag parser config timeout token index query table cache worker queue".split()
plain = ["Update README.md", "WIP", "Bump version", "Initial import", "Fix typo in docs",
         "Revert \"feat: add queue\"", "Merge remote-tracking branch 'origin/main'"]
sentinels = {n - 10: "feat(bench): sentinel feature", n - 20: "fix(bench): sentinel fix",
             n - 30: "perf(bench): sentinel perf", n - 40: "Sentinel plain subject",
             n - 50: "docs(bench): sentinel docs", 5: "feat(early): early sentinel"}
pick = [t for t, w in types for _ in range(w)]

def subject(i):
    if i in sentinels:
        return sentinels[i]
    if rnd.random() < 0.10:
        return rnd.choice(plain)
    t = rnd.choice(pick)
    text = f"{rnd.choice(words)} {rnd.choice(things)} {i}"
    if t == "revert":
        text = f"feat({rnd.choice(scopes)}): {text}"
    scope = f"({rnd.choice(scopes)})" if rnd.random() < 0.5 else ""
    bang = "!" if rnd.random() < 0.02 else ""
    return f"{t}{scope}{bang}: {text}"

mark = 0
def commit(ref, msg, parent, merge=None, t=0):
    global mark
    mark += 1
    out.write(f"commit {ref}\nmark :{mark}\n")
    out.write(f"committer Bench <bench@example.com> {1600000000 + t} +0000\n")
    data = msg + "\n"
    out.write(f"data {len(data.encode())}\n{data}")
    if parent:
        out.write(f"from :{parent}\n")
    if merge:
        out.write(f"merge :{merge}\n")
    body = f"{t}\n"
    out.write(f"M 644 inline src/f{t % 200}.go\ndata {len(body)}\n{body}\n")
    return mark

head = None
tag = 0
for i in range(1, n + 1):
    if i % 50 == 0 and head and i not in sentinels:
        # A topic branch of two commits, merged with a merge commit.
        a = commit("refs/heads/topic", f"feat(topic): side work {i}", head, t=i * 10 + 1)
        b = commit("refs/heads/topic", f"fix(topic): side fix {i}", a, t=i * 10 + 2)
        head = commit("refs/heads/main", f"Merge pull request #{i} from acme/topic-{i}", head, b, t=i * 10 + 3)
    else:
        head = commit("refs/heads/main", subject(i), head, t=i * 10)
    if i % 500 == 250 and i <= n - 250:
        tag += 1
        out.write(f"reset refs/tags/v0.{tag}.0\nfrom :{head}\n\n")
out.write("reset refs/heads/topic\nfrom 0000000000000000000000000000000000000000\n\n")
PY
  git -C "$dir" checkout -q main
  echo '{"name":"bench","version":"0.0.0"}' >"$dir/package.json"
}

# section_of FILE TEXT: the heading above the first line holding TEXT.
section_of() {
  awk -v t="$2" '/^#/ { h = $0 } index($0, t) { gsub(/^#+ *|⚠ */, "", h); print h; exit }' "$1"
}

# check TOOL FILE: the known commits sit where nolk's sections put them.
check() {
  local tool=$1 file=$2 ok=1 got
  for pair in "sentinel feature=Features" "sentinel fix=Bug Fixes" "sentinel perf=Performance Improvements"; do
    got=$(section_of "$file" "${pair%%=*}")
    [ "$got" = "${pair#*=}" ] || { echo "  $tool: '${pair%%=*}' under '$got', want '${pair#*=}'"; ok=0; }
  done
  for absent in "Sentinel plain subject" "sentinel docs"; do
    if grep -q "$absent" "$file"; then echo "  $tool: '$absent' should be left out"; ok=0; fi
  done
  [ $ok = 1 ] && echo "  $tool: known commits in their sections"
  return 0
}

cmds=()
cliff_cmds=()
for n in $sizes; do
  repo=$root/repo-$n
  echo "making a repository of $n commits"
  make_repo "$repo" "$n"
  root_commit=$(git -C "$repo" rev-list --max-parents=0 HEAD)
  last_tag=$(git -C "$repo" describe --tags --abbrev=0 HEAD^)
  echo "checking sections ($n commits)"
  (cd "$repo" && "$nolk" release changelog >"$root/nolk-$n.md")
  (cd "$repo" && "$nolk" release changelog --from "$root_commit" >"$root/nolk-all-$n.md")
  check nolk "$root/nolk-$n.md"
  grep -q "early sentinel" "$root/nolk-all-$n.md" || echo "  nolk: whole history lacks the early sentinel"
  if [ -n "$cliff" ]; then
    (cd "$repo" && "$cliff" --config "$root/cliff.toml" --unreleased 2>/dev/null >"$root/cliff-$n.md")
    check git-cliff "$root/cliff-$n.md"
    cliff_cmds+=(-n "git-cliff last-tag $n" "cd $repo && $cliff --config $root/cliff.toml --unreleased 2>/dev/null"
                 -n "git-cliff all $n" "cd $repo && $cliff --config $root/cliff.toml 2>/dev/null")
  fi
  cmds+=(-n "nolk all $n" "cd $repo && $nolk release changelog --from $root_commit"
         -n "git-log all $n" "cd $repo && git log --oneline --no-merges $root_commit..HEAD"
         -n "nolk last-tag $n" "cd $repo && $nolk release changelog"
         -n "git-log last-tag $n" "cd $repo && git describe --tags --abbrev=0 HEAD^ && git log --oneline --no-merges $last_tag..HEAD")
done

echo "timing ($(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg))"
hyperfine --warmup 2 --runs "$runs" --style none --output=null \
  --export-json "$root/results.json" "${cmds[@]}" >/dev/null 2>"$root/hyperfine.err" ||
  { cat "$root/hyperfine.err" >&2; exit 1; }
echo '{"results": []}' >"$root/cliff.json"
if [ ${#cliff_cmds[@]} -gt 0 ]; then
  hyperfine --runs "$cliff_runs" --style none --output=null \
    --export-json "$root/cliff.json" "${cliff_cmds[@]}" >/dev/null 2>"$root/hyperfine.err" ||
    { cat "$root/hyperfine.err" >&2; exit 1; }
fi

python3 - "$root/results.json" "$root/cliff.json" <<'PY'
import json, sys
res = {}
for f in sys.argv[1:]:
    for r in json.load(open(f))["results"]:
        res[r["command"]] = r["median"]
rows = {}
for name, m in res.items():
    tool, scope, n = name.rsplit(" ", 2)
    rows.setdefault((int(n), scope), {})[tool] = m
print(f"{'commits':>8} {'range':<9} {'nolk':>9} {'git':>9} {'nolk/git':>9} {'git-cliff':>11} {'nolk/cliff':>11}")
for (n, scope), t in sorted(rows.items()):
    base, git = t["nolk"], t["git-log"]
    cliff = t.get("git-cliff")
    c = f"{cliff*1000:>9.1f}ms {base/cliff:>10.3f}x" if cliff else f"{'-':>11} {'-':>11}"
    print(f"{n:>8} {scope:<9} {base*1000:>7.1f}ms {git*1000:>7.1f}ms {base/git:>8.2f}x {c}")
PY
