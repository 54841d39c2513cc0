#!/usr/bin/env bash
# pkg search: the gh repository list, the hour-long cache beside the registry
# (or in the working folder), the pattern and type filters, and gh's failures.
source "$(dirname "$0")/common.sh"
source "$(dirname "$0")/pkg_lib.bash"

cat >"$WORK/gh-list.json" <<'JSON'
[
  {"name":"nolk-php","description":"PHP framework core","visibility":"PUBLIC","updatedAt":"2026-01-01T00:00:00Z","primaryLanguage":{"name":"Go"}},
  {"name":"nolk-modules","description":"Modules","visibility":"private"},
  {"name":"nolk-admin","description":"Admin panel","visibility":"PRIVATE"},
  {"name":"other","description":"A description that is clearly longer than fifty bytes in all","visibility":"public"},
  {"name":"nolk-empty","description":null,"visibility":"public"}
]
JSON
WS=$WORK/ws
mkdir -p "$WS"
printf 'org: acme\nrepos: {}\n' >"$WS/repos.yaml"
cd "$WS"

expect_output "not logged in" "gh CLI not authenticated. Run: gh auth login
" "$NOLK" pkg search
expect_status 1 "$NOLK" pkg search
[ -e "$WS/.nolk/cache/github" ] && fail "cache written without a fetch"
rm -f "$BIN/gh.log"

export GH_LOGGED_IN=1
list="Found 5 repositories:

   nolk-admin  [private]
    Admin panel
   nolk-empty 
    (no description)
   nolk-modules  [private]
    Modules
   nolk-php 
    PHP framework core
   other 
    A description that is clearly longer than fifty...

Install with: nolk pkg install brennik/<repo-name>
"
expect_output "first search fetches" "Fetching: brennik... ✓
$list" "$NOLK" pkg search
expect_output "gh argv" "auth
status
--
repo
list
brennik
--json
name,description,visibility,updatedAt,primaryLanguage
--limit
50
--
" calls gh
file=$WS/.nolk/cache/github/brennik/repos.json
[ -f "$file" ] || fail "no cache file beside the registry"
expect_contains '  "data": [
    {
      "name": "nolk-php",
      "full_name": "",
      "description": "PHP framework core",
      "visibility": "PUBLIC",
      "updated_at": "",
      "language": ""
    },' "$(cat "$file")"
expect_contains '  "cached_at": "' "$(cat "$file")"

# Within the hour: the cache, whatever the other flags say.
age() { sed -E 's/\(([0-9]+h)?([0-9]+m)?[0-9]+s ago\)/(AGE ago)/'; }
out=$("$NOLK" pkg search --pattern 'nolk-*' --type mod --limit 3 | age)
expect_output "cached search" "Cache: brennik (AGE ago)
Found 1 repositories:

   nolk-modules  [private]
    Modules

Install with: nolk pkg install brennik/<repo-name>" printf '%s' "$out"
[ -e "$BIN/gh.log" ] && fail "gh called on a cache hit: $(calls gh)"
expect_output "no match" "Cache: brennik (AGE ago)
No repositories found matching pattern." printf '%s' "$("$NOLK" pkg search --pattern 'php*' | age)"
expect_contains "   nolk-php " "$("$NOLK" pkg search --pattern '*-php')"

# The cached list is what the filling run got: a larger answer now changes
# nothing until the entry is refreshed.
cp "$WORK/gh-list.json" "$WORK/full.json"
printf '[{"name":"nolk-php","description":"x","visibility":"public"}]' >"$WORK/gh-list.json"
expect_contains "Found 5 repositories:" "$("$NOLK" pkg search --limit 1)"
cp "$WORK/full.json" "$WORK/gh-list.json"

# The age is written as a duration of whole seconds.
stamp() { date -d "$1" +%Y-%m-%dT%H:%M:%S%:z; }
sed -i -E "s/\"cached_at\": \"[^\"]*\"/\"cached_at\": \"$(stamp '-3665 seconds')\"/" "$file"
expect_contains "$(printf 'Cache: brennik (1h1m')" "$("$NOLK" pkg search)"
out=$("$NOLK" pkg search | head -1)
# Whole seconds, at least the 5 set above (a loaded machine may add a few).
[[ "$out" =~ ^Cache:\ brennik\ \(1h1m([0-9]+)s\ ago\)$ ]] && [ "${BASH_REMATCH[1]}" -ge 5 ] || fail "age: $out"

# --refresh fetches and writes anew.
before=$(cat "$file")
expect_output "refresh" "Fetching: brennik... ✓
$list" "$NOLK" pkg search --refresh
[ "$before" != "$(cat "$file")" ] || fail "--refresh left the cache file"
expect_contains "repo
list" "$(calls gh)"

# Invalid and expired entries are fetched again and replaced.
for content in '{not json' "{\"data\":[],\"cached_at\":\"$(stamp '-2 hours')\",\"expires_at\":\"$(stamp '-1 hour')\"}" \
  "{\"data\":{\"not\":\"a list\"},\"cached_at\":\"$(stamp now)\",\"expires_at\":\"$(stamp '+1 hour')\"}"; do
  printf '%s' "$content" >"$file"
  expect_output "refetch over $content" "Fetching: brennik... ✓
$list" "$NOLK" pkg search
  expect_contains '"name": "nolk-admin"' "$(cat "$file")"
done
rm -f "$BIN/gh.log"

# The limit goes to gh as given; another organisation has its own entry.
"$NOLK" pkg search --org mycompany --limit -1 >"$WORK/out"
expect_contains "--limit
-1
--" "$(calls gh)"
expect_contains "Install with: nolk pkg install mycompany/<repo-name>" "$(cat "$WORK/out")"
[ -f "$WS/.nolk/cache/github/mycompany/repos.json" ] || fail "no entry for mycompany"

# Organisation names that are options or paths are refused before gh.
for org in -x ../up "a/b" "a b"; do
  expect_contains "invalid organization name" "$("$NOLK" pkg search --org "$org" 2>&1)"
done
[ -e "$BIN/gh.log" ] && fail "a refused org reached gh: $(calls gh)"
[ -e "$WS/.nolk/up" ] && fail "cache escaped its folder"

# No registry anywhere: the working folder's .nolk/cache; one in a home
# location: beside that file.
mkdir -p "$WORK/nowhere" && cd "$WORK/nowhere"
"$NOLK" pkg search >/dev/null
[ -f "$WORK/nowhere/.nolk/cache/github/brennik/repos.json" ] || fail "no cache in the working folder"
mkdir -p "$HOME/.config/nolk" "$WORK/elsewhere" && printf 'repos: {}\n' >"$HOME/.config/nolk/repos.yaml"
cd "$WORK/elsewhere"
"$NOLK" pkg search >/dev/null
[ -f "$HOME/.config/nolk/.nolk/cache/github/brennik/repos.json" ] || fail "no cache beside the home registry"
[ -e "$WORK/elsewhere/.nolk" ] && fail "cache in the working folder despite a registry"
rm -rf "$HOME/.config"

# A cache folder that cannot be made: the search goes on without it.
mkdir -p "$WORK/nocache" && cd "$WORK/nocache" && touch .nolk
expect_output "no cache" "Fetching: brennik... ✓
$list" "$NOLK" pkg search
expect_output "still no cache" "Fetching: brennik... ✓
$list" "$NOLK" pkg search

# gh's failures, with --refresh to pass the cache.
cd "$WS"
expect_output "GH_TOKEN note" "Note: GH_TOKEN env var is set - this may cause auth issues
 Unset it with: unset GH_TOKEN

Fetching: brennik... ✓
$list" env GH_TOKEN=t "$NOLK" pkg search --refresh
expect_output "401" "Fetching: brennik... 
authentication failed - try: unset GH_TOKEN && gh auth login
" env GH_LIST_FAIL="HTTP 401: Bad credentials (https://api.github.com/graphql)" "$NOLK" pkg search --refresh
expect_output "bad credentials" "Fetching: brennik... 
authentication failed - try: unset GH_TOKEN && gh auth login
" env GH_LIST_FAIL="Bad credentials" "$NOLK" pkg search --refresh
expect_output "other failure" "Fetching: brennik... 
search failed: Could not resolve to an Organization with the login of 'brennik'.
" env GH_LIST_FAIL="  Could not resolve to an Organization with the login of 'brennik'.  " "$NOLK" pkg search --refresh
expect_status 1 env GH_LIST_FAIL=x "$NOLK" pkg search --refresh
# Only gh's standard output is JSON: a notice on its standard error is no
# failure; a failure shows what gh said there.
export GH_NOTICE="A new release of gh is available: 2.40.0 → 2.62.0"
expect_stdout "notice on stderr" "Fetching: brennik... ✓
$list" "$NOLK" pkg search --refresh
"$NOLK" pkg search --refresh >/dev/null 2>"$WORK/err" || fail "a notice on gh's stderr fails the search"
[ -s "$WORK/err" ] && fail "gh's notice reached nolk's stderr: $(cat "$WORK/err")"
# Names and descriptions that try to drive the terminal.
cp "$WORK/gh-list.json" "$WORK/full.json"
printf '[{"name":"evil\\u001b]0;x\\u0007","description":"Sets \\u001b[31mred","visibility":"PUBLIC"}]' >"$WORK/gh-list.json"
expect_stdout "controls replaced" "Fetching: brennik... ✓
Found 1 repositories:

   evil?]0;x? 
    Sets ?[31mred

Install with: nolk pkg install brennik/<repo-name>
" "$NOLK" pkg search --refresh
cp "$WORK/full.json" "$WORK/gh-list.json"
expect_output "a failure shows gh's stderr" "Fetching: brennik... 
search failed: $GH_NOTICE
HTTP 502
" env GH_LIST_FAIL="HTTP 502" "$NOLK" pkg search --refresh
unset GH_NOTICE
printf 'warning: something\n[]' >"$WORK/gh-list.json"
out=$("$NOLK" pkg search --refresh 2>&1); status=$?
[ "$status" -eq 1 ] || fail "parse failure exit status $status"
expect_contains "Fetching: brennik... failed to parse results: " "$out"

finish
