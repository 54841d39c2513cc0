#!/usr/bin/env bash
# php ssl: install hints without mkcert, existing certificates skipped,
# new ones made for --domain, the APP_URL host or localhost.
source "$(dirname "$0")/common.sh"

app=$WORK/app
mkdir -p "$app"
cd "$app" || exit 1
ssl=$HOME/.nolk/ssl
for p in bash; do ln -s "$(command -v "$p")" "$BIN/$p"; done

PATH=$BIN "$NOLK" php ssl >"$WORK/out" 2>"$WORK/err"; status=$?
[ "$status" -eq 1 ] || fail "exit status without mkcert: $status"
expect_output "install hints" "Error: mkcert is not installed

Install with:
  macOS:  brew install mkcert
  Linux:  see https://github.com/FiloSottile/mkcert
" cat "$WORK/out"
expect_output "error" "mkcert not installed
" cat "$WORK/err"

cat >"$BIN/mkcert" <<FAKE
#!/usr/bin/env bash
for a in "\$@"; do printf '%s\n' "\$a"; done >>"$BIN/mkcert.log"
echo -- >>"$BIN/mkcert.log"
[ "\$1" = -cert-file ] && echo cert >"\$2" && echo key >"\$4"
exit 0
FAKE
chmod +x "$BIN/mkcert"

mkdir -p "$ssl" && : >"$ssl/app.test.pem" && : >"$ssl/app.test-key.pem"
expect_output "existing certificates" "SSL: Setting up SSL for app.test
Skip: Certificates already exist
Cert: $ssl/app.test.pem
Key: $ssl/app.test-key.pem
" "$NOLK" php ssl --domain app.test
[ ! -e "$BIN/mkcert.log" ] || fail "mkcert ran for existing certificates"

printf 'APP_URL="https://shop.test:8443/x"\n' >"$app/.env"
expect_output "made for the APP_URL host" "SSL: Setting up SSL for shop.test
Done: SSL certificates created
Cert: $ssl/shop.test.pem
Key: $ssl/shop.test-key.pem
" "$NOLK" php ssl
expect_output "mkcert command lines" "-install
--
-cert-file
$ssl/shop.test.pem
-key-file
$ssl/shop.test-key.pem
shop.test
localhost
127.0.0.1
::1
--
" cat "$BIN/mkcert.log"

rm "$app/.env"
expect_contains "SSL: Setting up SSL for localhost
Done: SSL certificates created
Cert: $ssl/localhost.pem
" "$("$NOLK" php ssl)"

# A domain that would leave the certificate folder is refused.
expect_output "bad domain" 'SSL: Setting up SSL for ../escape
failed to setup SSL: invalid domain "../escape"
' "$NOLK" php ssl --domain ../escape
[ ! -e "$HOME/.nolk/escape.pem" ] || fail "wrote outside the folder"

# mkcert failing: its output is kept in the error.
cat >"$BIN/mkcert" <<'FAKE'
#!/usr/bin/env bash
echo "ERROR: no trust store"
exit 1
FAKE
expect_output "mkcert failure" "SSL: Setting up SSL for other.test
failed to setup SSL: failed to install mkcert CA: exit status 1
ERROR: no trust store

" "$NOLK" php ssl --domain other.test

finish
