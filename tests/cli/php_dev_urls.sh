#!/usr/bin/env bash
# php dev: the application address from --https and --port, or APP_URL
# whatever they say; certificates made through mkcert for HTTPS.
source "$(dirname "$0")/common.sh"
source "$(dirname "$0")/php_dev_lib.bash"

app=$WORK/app
laravel_project "$app"
fake_service php
cat >"$BIN/mkcert" <<FAKE
#!/usr/bin/env bash
for a in "\$@"; do printf '%s\n' "\$a"; done >>"$BIN/mkcert.log"
echo -- >>"$BIN/mkcert.log"
[ "\$1" = -cert-file ] && echo cert >"\$2" && echo key >"\$4"
exit 0
FAKE
chmod +x "$BIN/mkcert"
cd "$app" || exit 1
ssl=$HOME/.nolk/ssl

start_dev "$WORK/out" --https --port 9000
wait_for "[FrankenPHP] php artisan" "$WORK/out"
kill -INT "$dev_pid"; wait "$dev_pid" || fail "php dev --https exit status"
out=$(cat "$WORK/out")
expect_contains "  FrankenPHP: running (port 9000) [pid" "$out"
expect_contains "App URL: https://localhost:9000
" "$out"
expect_not_contains "Vite:" "$out"
expect_output "FrankenPHP command line" "artisan
octane:start
--server=frankenphp
--port=9000
--no-interaction
--https-port=443
--https-certificate=$ssl/localhost.pem
--https-certificate-key=$ssl/localhost-key.pem
--
" cat "$BIN/php.log"
expect_output "mkcert calls" "-install
--
-cert-file
$ssl/localhost.pem
-key-file
$ssl/localhost-key.pem
localhost
localhost
127.0.0.1
::1
--
" cat "$BIN/mkcert.log"

# APP_URL wins over --https and --port; the domain flag names the certificate.
printf 'APP_URL="http://shop.test:8080"\n' >"$app/.env"
: >"$BIN/php.log"
start_dev "$WORK/out2" --https --port 9100 --domain shop.test
wait_for "[FrankenPHP] php artisan" "$WORK/out2"
kill -INT "$dev_pid"; wait "$dev_pid" || fail "php dev with APP_URL exit status"
out2=$(cat "$WORK/out2")
expect_contains "App URL: http://shop.test:8080
" "$out2"
grep -qx -- "--https-certificate=$ssl/shop.test.pem" "$BIN/php.log" || fail "certificate for shop.test"
[ -f "$ssl/shop.test-key.pem" ] || fail "key for shop.test"

# Without --https the address is http with the port; the default port is 8000.
rm "$app/.env"
start_dev "$WORK/out3"
wait_for "[FrankenPHP] php artisan" "$WORK/out3"
kill -INT "$dev_pid"; wait "$dev_pid" || fail "php dev exit status"
expect_contains "App URL: http://localhost:8000
" "$(cat "$WORK/out3")"

finish
