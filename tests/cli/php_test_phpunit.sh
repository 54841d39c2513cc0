#!/usr/bin/env bash
# php test with the real PHPUnit: its output, standard error included, on
# standard output; nolk's own error line alone on standard error.
source "$(dirname "$0")/common.sh"
require php
require phpunit

app=$WORK/app
mkdir -p "$app/tests"
echo '{"name":"acme/app"}' >"$app/composer.json"
cat >"$app/phpunit.xml" <<'XML'
<?xml version="1.0"?>
<phpunit colors="false" cacheResult="false">
  <testsuites><testsuite name="unit"><directory>tests</directory></testsuite></testsuites>
</phpunit>
XML
cat >"$app/tests/GreetTest.php" <<'PHP'
<?php
use PHPUnit\Framework\TestCase;

final class GreetTest extends TestCase
{
    public function testGreets(): void
    {
        fwrite(STDERR, "note on stderr\n");
        $this->assertSame('hi', 'hi');
    }

    /** @group slow */
    public function testSlowFails(): void
    {
        $this->assertSame('hi', 'bye');
    }
}
PHP
cd "$app"

out=$("$NOLK" php test --filter testGreets 2>"$WORK/err")
status=$?
[ "$status" -eq 0 ] || fail "passing run exited $status"
expect_contains "PHP: Running tests with phpunit

" "$out"
expect_contains "note on stderr" "$out"
expect_contains "OK (1 test, 1 assertion)" "$out"
[ -s "$WORK/err" ] && fail "passing run wrote to stderr: $(cat "$WORK/err")"

out=$("$NOLK" php test --group slow 2>"$WORK/err")
status=$?
[ "$status" -eq 1 ] || fail "failing run exited $status"
expect_contains "FAILURES!" "$out"
expect_contains "Tests: 1, Assertions: 1, Failures: 1." "$out"
expect_not_contains "note on stderr" "$out"
[ "$(cat "$WORK/err")" = "tests failed: exit status 1" ] || fail "stderr: $(cat "$WORK/err")"
finish
