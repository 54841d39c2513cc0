#!/usr/bin/env bash
# php packages link, unlink, list and update on a real composer.json.
source "$(dirname "$0")/common.sh"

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

expect_output "link needs a path" "at least one package path is required
" "$NOLK" php packages link
expect_output "unlink needs a name" "at least one package name is required
" "$NOLK" php packages unlink

expect_output "list with no links" "PHP: No linked packages found
" "$NOLK" php packages list

expect_output "link ../pkg" "PHP: Linking packages...

Linked: acme/pkg -> $WORK/pkg

Done: Packages linked. Run 'composer update' to install.
" "$NOLK" php packages link ../pkg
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
expect_output "linking again prints nothing for it" "PHP: Linking packages...


Done: Packages linked. Run 'composer update' to install.
" "$NOLK" php packages link "$WORK/pkg"
[ "$(cat composer.json)" = "$before" ] || fail "relinking changed composer.json"

expect_output "second folder lacks composer.json" "PHP: Linking packages...

Linked: acme/pkg-b -> $WORK/pkg-b
failed to link packages: not a PHP package (missing composer.json): $WORK/bare
" "$NOLK" php packages link ../pkg-b ../bare
[ "$(cat composer.json)" = "$before" ] || fail "failed link changed composer.json"

"$NOLK" php packages link ../pkg-b >/dev/null
rm "$WORK/pkg-b/composer.json"
expect_output "list" "PHP: Linked packages:

  * acme/pkg
    Path: $WORK/pkg
    Version: 1.2.0

  * pkg-b
    Path: $WORK/pkg-b
    Version: dev

" "$NOLK" php packages list

expect_output "unlink by last element" "PHP: Unlinking packages...

Unlinked: $WORK/pkg-b

Done: Packages unlinked. Run 'composer update' to remove.
" "$NOLK" php packages unlink pkg-b
expect_output "unlink by name" "PHP: Unlinking packages...

Unlinked: acme/pkg

Done: Packages unlinked. Run 'composer update' to remove.
" "$NOLK" php packages unlink acme/pkg nothing/else
expect_not_contains "repositories" "$(cat composer.json)"

# An object of repositories is refused and left alone.
echo '{"repositories": {"local": {"type": "path", "url": "../pkg"}}}' >composer.json
expect_output "object repositories" "PHP: Linking packages...

failed to link packages: failed to parse repositories: json: cannot unmarshal object into a list of repositories
" "$NOLK" php packages link ../pkg
expect_output "object repositories, list" "failed to list packages: failed to parse repositories: json: cannot unmarshal object into a list of repositories
" "$NOLK" php packages list
[ "$(cat composer.json)" = '{"repositories": {"local": {"type": "path", "url": "../pkg"}}}' ] || fail "object form changed"

# update runs composer in the project.
fake_program composer
expect_output "update" "PHP: Updating packages...


Done: Packages updated
" "$NOLK" php packages update acme/pkg
fake_program composer 3
expect_output "update failing" "PHP: Updating packages...

composer update failed: exit status 3
" "$NOLK" php packages update
expect_output "composer argv" "update
acme/pkg
--
update
--
" cat "$BIN/composer.log"

mkdir -p "$WORK/empty" && cd "$WORK/empty"
expect_output "list outside a PHP project" "failed to list packages: not a PHP project (missing composer.json)
" "$NOLK" php packages list
finish
