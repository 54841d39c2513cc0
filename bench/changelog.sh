#!/usr/bin/env bash
# nolk release changelog against git-cliff and conventional-changelog-cli on
# repositories of 10,000 and 100,000 commits made with git fast-import: a
# mix of conventional subjects with and without scopes, "!" marks, reverts,
# merges of topic branches, plain subjects and a few odd types, with a tag
# every 500 commits and HEAD 250 commits past the last tag. Each tool runs
# over the last tag range and over the whole history, all in one hyperfine
# run; the script prints each median and its ratio to nolk, and checks that
# every tool put known commits into the expected section.
#   bench/changelog.sh [path/to/nolk]      (BENCH_SIZES="10000 100000", BENCH_RUNS=5)
# The two npm tools are installed into bench/.tools/changelog (npm registry).
set -euo pipefail
nolk=${1:-build/release/nolk}
nolk=$(cd "$(dirname "$nolk")" && pwd)/$(basename "$nolk")
here=$(cd "$(dirname "$0")" && pwd)
sizes=${BENCH_SIZES:-"10000 100000"}
runs=${BENCH_RUNS:-5}
for tool in git hyperfine python3 node npm; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool missing (scripts/bootstrap installs it)"; exit 0; }
done

# The comparison tools, pinned, in a folder of the bench that git ignores.
tools=${BENCH_TOOLS:-$here/.tools/changelog}
mkdir -p "$tools"
mkdir -p "$here/.tools" && [ -f "$here/.tools/.gitignore" ] || echo '*' >"$here/.tools/.gitignore"
if [ ! -x "$tools/node_modules/.bin/git-cliff" ] || [ ! -x "$tools/node_modules/.bin/conventional-changelog" ]; then
  echo "installing git-cliff and conventional-changelog-cli into $tools"
  # The CLI's conventional-changelog 6 renders only the 8.x preset.
  npm install --prefix "$tools" --no-audit --no-fund --silent \
    git-cliff@2.14.2 conventional-changelog-cli@5.0.0 conventional-changelog-conventionalcommits@8.0.0
fi
cliff=$tools/node_modules/.bin/git-cliff
cc=$tools/node_modules/.bin/conventional-changelog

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
cat >"$tools/cc-config.mjs" <<'JS'
import createPreset from 'conventional-changelog-conventionalcommits'
export default createPreset({
  types: [
    { type: 'feat', section: 'Features' },
    { type: 'fix', section: 'Bug Fixes' },
    { type: 'perf', section: 'Performance Improvements' },
    { type: 'refactor', section: 'Code Refactoring' },
    { type: 'docs', hidden: true }, { type: 'style', hidden: true },
    { type: 'test', hidden: true }, { type: 'build', hidden: true },
    { type: 'ci', hidden: true }, { type: 'chore', hidden: true },
    { type: 'revert', hidden: true },
  ],
})
JS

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
for n in $sizes; do
  repo=$root/repo-$n
  echo "making a repository of $n commits"
  make_repo "$repo" "$n"
  root_commit=$(git -C "$repo" rev-list --max-parents=0 HEAD)
  # Each tool's output once, for the section check.
  (cd "$repo" && "$nolk" release changelog >"$root/nolk-$n.md")
  (cd "$repo" && "$cliff" --config "$root/cliff.toml" --unreleased 2>/dev/null >"$root/cliff-$n.md")
  (cd "$repo" && "$cc" -n "$tools/cc-config.mjs" -u -r 1 >"$root/cc-$n.md" 2>/dev/null)
  (cd "$repo" && "$nolk" release changelog --from "$root_commit" >"$root/nolk-all-$n.md")
  echo "checking sections ($n commits, last tag range)"
  check nolk "$root/nolk-$n.md"
  check git-cliff "$root/cliff-$n.md"
  check conventional-changelog "$root/cc-$n.md"
  grep -q "early sentinel" "$root/nolk-all-$n.md" || echo "  nolk: whole history lacks the early sentinel"
  cmds+=(-n "nolk last-tag $n" "cd $repo && $nolk release changelog"
         -n "git-cliff last-tag $n" "cd $repo && $cliff --config $root/cliff.toml --unreleased 2>/dev/null"
         -n "conventional-changelog last-tag $n" "cd $repo && $cc -n $tools/cc-config.mjs -u -r 1"
         -n "nolk all $n" "cd $repo && $nolk release changelog --from $root_commit"
         -n "git-cliff all $n" "cd $repo && $cliff --config $root/cliff.toml 2>/dev/null"
         -n "conventional-changelog all $n" "cd $repo && $cc -n $tools/cc-config.mjs -r 0")
done

hyperfine --warmup 1 --runs "$runs" --style basic --output=null \
  --export-json "$root/results.json" "${cmds[@]}" >"$root/hyperfine.txt" 2>"$root/hyperfine.err" ||
  { cat "$root/hyperfine.err" >&2; exit 1; }

python3 - "$root/results.json" <<'PY'
import json, sys
res = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}
rows = {}
for name, r in res.items():
    tool, scope, n = name.rsplit(" ", 2)
    rows.setdefault((int(n), scope), {})[tool] = r["median"]
print(f"{'commits':>8} {'range':<9} {'nolk':>9} {'git-cliff':>11} {'ratio':>7} {'conv-changelog':>15} {'ratio':>7}")
for (n, scope), t in sorted(rows.items()):
    base = t["nolk"]
    print(f"{n:>8} {scope:<9} {base*1000:>7.1f}ms {t['git-cliff']*1000:>9.1f}ms {t['git-cliff']/base:>6.1f}x "
          f"{t['conventional-changelog']*1000:>13.1f}ms {t['conventional-changelog']/base:>6.1f}x")
PY
