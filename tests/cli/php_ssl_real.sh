#!/usr/bin/env bash
# php ssl with the real mkcert: a local authority of the test's own (CAROOT
# in the test folder, no trust store touched) signs a certificate whose names
# are the domain, localhost and the loopback addresses; php dev --https then
# serves with those files.
source "$(dirname "$0")/common.sh"
source "$(dirname "$0")/php_dev_lib.bash"
require mkcert
require openssl
export CAROOT=$WORK/ca TRUST_STORES=none

app=$WORK/app
mkdir -p "$app"
cd "$app" || exit 1
ssl=$HOME/.nolk/ssl
expect_output "made" "SSL: Setting up SSL for shop.test
Done: SSL certificates created
Cert: $ssl/shop.test.pem
Key: $ssl/shop.test-key.pem
" "$NOLK" php ssl --domain shop.test
[ -f "$CAROOT/rootCA.pem" ] || fail "no authority in CAROOT"
names=$(openssl x509 -in "$ssl/shop.test.pem" -noout -ext subjectAltName 2>&1)
for name in DNS:shop.test DNS:localhost "IP Address:127.0.0.1" "IP Address:0:0:0:0:0:0:0:1"; do
  expect_contains "$name" "$names"
done
openssl verify -CAfile "$CAROOT/rootCA.pem" "$ssl/shop.test.pem" >/dev/null 2>&1 ||
  fail "the certificate is not signed by the test's authority"
openssl pkey -in "$ssl/shop.test-key.pem" -noout 2>/dev/null || fail "the key does not load"

# Present: nothing is made again.
before=$(cat "$ssl/shop.test.pem")
expect_output "skip" "SSL: Setting up SSL for shop.test
Skip: Certificates already exist
Cert: $ssl/shop.test.pem
Key: $ssl/shop.test-key.pem
" "$NOLK" php ssl --domain shop.test
[ "$(cat "$ssl/shop.test.pem")" = "$before" ] || fail "the certificate was made again"

# php dev --https hands those files to Octane.
laravel_project "$app"
fake_service php
start_dev "$WORK/dev" --https --domain shop.test
wait_for "[FrankenPHP] php artisan octane:start" "$WORK/dev"
kill -TERM "$dev_pid"; wait "$dev_pid"
expect_contains "--https-port=443 --https-certificate=$ssl/shop.test.pem --https-certificate-key=$ssl/shop.test-key.pem" "$(cat "$WORK/dev")"

finish
