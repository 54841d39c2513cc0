#!/usr/bin/env bash
# sdk diff on a corpus of real description pairs with known verdicts: it
# must agree on at least 95% of them, and every description compared with
# itself must be free of breaking changes.
# shards: 5
source "$(dirname "$0")/common.sh"

# Shard 1 checks the verdicts; the self-comparisons are spread over the
# others (all of it in one run when not sharded).
shard=${NOLK_SHARD:-1/1}
k=${shard%/*} n=${shard#*/}

corpus=$(cd "$(dirname "$0")/../../src/sdk/testdata/openapi-pairs" && pwd)
cd "$corpus"

if [ "$k" -eq 1 ]; then
  rows=0 agree=0
  while IFS=$'\t' read -r base revision verdict _; do
    case "$verdict" in yes | no) ;; *) continue ;; esac
    rows=$((rows + 1))
    "$NOLK" sdk diff --base "$base" --spec "$revision" >"$WORK/out" 2>"$WORK/err"
    status=$?
    case "$status" in 1) got=yes ;; 0) got=no ;; *) got="error $status" ;; esac
    if [ "$got" = "$verdict" ]; then
      agree=$((agree + 1))
    else
      echo "disagree: $base -> $revision: want $verdict, got $got" >&2
      sed 's/^/    /' "$WORK/out" "$WORK/err" >&2
    fi
  done <verdicts.tsv
  echo "agreement: $agree of $rows verdicts"
  [ "$rows" -gt 0 ] || fail "no verdicts read"
  [ $((agree * 100)) -ge $((rows * 95)) ] || fail "agreement below 95%: $agree of $rows"
fi

selfs=0 i=0
for f in data/*/*.yaml data/*/*.json; do
  [ -e "$f" ] || continue
  i=$((i + 1))
  if [ "$n" -gt 1 ]; then
    [ "$k" -gt 1 ] && [ $((i % (n - 1))) -eq $((k - 2)) ] || continue
  fi
  selfs=$((selfs + 1))
  "$NOLK" sdk diff --base "$f" --spec "$f" >"$WORK/out" 2>"$WORK/err"
  status=$?
  if [ "$status" -ne 0 ]; then
    fail "$f against itself: exit status $status"
    sed 's/^/    /' "$WORK/out" "$WORK/err" >&2
  fi
  [ -s "$WORK/err" ] && fail "$f against itself wrote to standard error"
done
echo "self-comparisons: $selfs"
finish
