#!/usr/bin/env bash
# php packages link, unlink, list and update on a real composer.json; the
# real composer validates every file nolk writes and installs a link.
source "$(dirname "$0")/common.sh"
require php
require composer
composer_bin=$(command -v composer)
export COMPOSER_HOME=$HOME/.composer
# composer validate: no errors in the file nolk wrote (warnings are fine).
validate() {
  local out
  out=$("$composer_bin" validate --no-check-publish --no-check-lock composer.json 2>&1) ||
    { fail "composer refuses composer.json after $1"; printf '%s\n' "$out" >&2; }
}

app=$WORK/app
mkdir -p "$app" "$WORK/pkg" "$WORK/pkg-b" "$WORK/bare"
cat >"$app/composer.json" <<'JSON'
{
  "name": "acme/app",
  "require": {"php": "^8.2", "acme/pkg": "*@dev"},
  "extra": {"note": "<b> & co", "ratio": 1.50}
}
JSON
echo '{"name": "acme/pkg", "version": "1.2.0"}' >"$WORK/pkg/composer.json"
echo '{"name": "acme/pkg-b"}' >"$WORK/pkg-b/composer.json"
cd "$app"

expect_streams "link needs a path" "" "at least one package path is required
" "$NOLK" php packages link
expect_streams "unlink needs a name" "" "at least one package name is required
" "$NOLK" php packages unlink

expect_streams "list with no links" "PHP: No linked packages found
" "" "$NOLK" php packages list

expect_streams "link ../pkg" "PHP: Linking packages...

Linked: acme/pkg -> $WORK/pkg

Done: Packages linked. Run 'composer update' to install.
" "" "$NOLK" php packages link ../pkg
validate "link"
expect_output "composer.json rewritten" "{
    \"extra\": {
        \"note\": \"\\u003cb\\u003e \\u0026 co\",
        \"ratio\": 1.50
    },
    \"name\": \"acme/app\",
    \"repositories\": [
        {
            \"type\": \"path\",
            \"url\": \"$WORK/pkg\",
            \"options\": {
                \"symlink\": true
            }
        }
    ],
    \"require\": {
        \"php\": \"^8.2\",
        \"acme/pkg\": \"*@dev\"
    }
}
" cat composer.json

before=$(cat composer.json)
expect_streams "linking again prints nothing for it" "PHP: Linking packages...


Done: Packages linked. Run 'composer update' to install.
" "" "$NOLK" php packages link "$WORK/pkg"
[ "$(cat composer.json)" = "$before" ] || fail "relinking changed composer.json"

expect_streams "second folder lacks composer.json" "PHP: Linking packages...

Linked: acme/pkg-b -> $WORK/pkg-b
" "failed to link packages: not a PHP package (missing composer.json): $WORK/bare
" "$NOLK" php packages link ../pkg-b ../bare
[ "$(cat composer.json)" = "$before" ] || fail "failed link changed composer.json"

"$NOLK" php packages link ../pkg-b >/dev/null
validate "a second link"
rm "$WORK/pkg-b/composer.json"
expect_streams "list" "PHP: Linked packages:

  * acme/pkg
    Path: $WORK/pkg
    Version: 1.2.0

  * pkg-b
    Path: $WORK/pkg-b
    Version: dev

" "" "$NOLK" php packages list

expect_streams "unlink by last element" "PHP: Unlinking packages...

Unlinked: $WORK/pkg-b

Done: Packages unlinked. Run 'composer update' to remove.
" "" "$NOLK" php packages unlink pkg-b
validate "unlink"
expect_streams "unlink by name" "PHP: Unlinking packages...

Unlinked: acme/pkg

Done: Packages unlinked. Run 'composer update' to remove.
" "" "$NOLK" php packages unlink acme/pkg nothing/else
expect_not_contains "repositories" "$(cat composer.json)"
validate "the last unlink"

# Entries nolk neither adds nor removes stay as they were: packagist.org
# switched off is no repository with a "type". Then the real composer
# installs the linked package, with its own streams on the terminal's.
mkdir -p "$WORK/offline" && cd "$WORK/offline"
cat >composer.json <<'JSON'
{
    "name": "acme/offline",
    "require": {"acme/pkg": "*@dev"},
    "repositories": [{"packagist.org": false}, {"url": "https://git.example/lib", "type": "vcs"}]
}
JSON
"$NOLK" php packages link ../pkg >/dev/null
validate "a link beside packagist.org switched off"
expect_contains '"repositories": [
        {
            "packagist.org": false
        },
        {
            "url": "https://git.example/lib",
            "type": "vcs"
        },' "$(cat composer.json)"
"$NOLK" php packages unlink pkg >/dev/null
validate "an unlink beside packagist.org switched off"
expect_not_contains "$WORK/pkg" "$(cat composer.json)"
echo '{"require": {"acme/pkg": "*@dev"}, "repositories": [{"packagist.org": false}]}' >composer.json
"$NOLK" php packages link ../pkg >/dev/null
out=$("$NOLK" php packages update 2>"$WORK/update.err")
[ $? -eq 0 ] || { fail "real composer update failed"; cat "$WORK/update.err" >&2; }
# composer writes its progress to its standard error, which stays nolk's.
[ "$out" = "PHP: Updating packages...


Done: Packages updated" ] || fail "update stdout: $out"
expect_contains "Symlinking from $WORK/pkg" "$(cat "$WORK/update.err")"
[ "$(readlink -f vendor/acme/pkg)" = "$WORK/pkg" ] || fail "vendor/acme/pkg is not a link to the package"
cd "$app"

# An object of repositories is refused and left alone.
echo '{"repositories": {"local": {"type": "path", "url": "../pkg"}}}' >composer.json
expect_streams "object repositories" "PHP: Linking packages...

" "failed to link packages: failed to parse repositories: json: cannot unmarshal object into a list of repositories
" "$NOLK" php packages link ../pkg
expect_streams "object repositories, list" "" "failed to list packages: failed to parse repositories: json: cannot unmarshal object into a list of repositories
" "$NOLK" php packages list
[ "$(cat composer.json)" = '{"repositories": {"local": {"type": "path", "url": "../pkg"}}}' ] || fail "object form changed"

# update runs composer in the project, on the terminal's own streams.
fake_program composer 0 "resolving
"
expect_streams "update" "PHP: Updating packages...

resolving

Done: Packages updated
" "" "$NOLK" php packages update acme/pkg
fake_program composer 3
expect_streams "update failing" "PHP: Updating packages...

" "composer update failed: exit status 3
" "$NOLK" php packages update
expect_output "composer argv" "update
acme/pkg
--
update
--
" cat "$BIN/composer.log"

mkdir -p "$WORK/empty" && cd "$WORK/empty"
expect_streams "list outside a PHP project" "" "failed to list packages: not a PHP project (missing composer.json)
" "$NOLK" php packages list
finish
