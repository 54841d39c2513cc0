#!/usr/bin/env bash
# php fmt, php analyse and php test with fake Pint, PHPStan, Pest, PHPUnit and ParaTest.
source "$(dirname "$0")/common.sh"

app=$WORK/app
mkdir -p "$app/vendor/bin"
echo '{}' >"$app/composer.json"
cd "$app"

# A fake tool in the project's vendor/bin that logs its argv and writes to
# both of its streams.
vendor_tool() {
  local name=$1 status=${2:-0}
  cat >"$app/vendor/bin/$name" <<FAKE
#!/usr/bin/env bash
for a in "\$@"; do printf '%s\n' "\$a"; done >>"$WORK/$name.log"
echo -- >>"$WORK/$name.log"
echo "$name output"
echo "$name warning" >&2
echo "$name done"
exit $status
FAKE
  chmod +x "$app/vendor/bin/$name"
}

# fmt: pint.json alone means the bare "pint", which is not on the search path.
echo '{}' >pint.json
expect_streams "fmt without pint program" "PHP: Checking code with pint

" "formatting issues found: exec: \"pint\": executable file not found in \$PATH
" "$NOLK" php fmt
expect_streams "fmt --fix without pint program" "PHP: Formatting code with pint

" "formatting failed: exec: \"pint\": executable file not found in \$PATH
" "$NOLK" php fmt --fix

fake_program pint 0 "pint on path
"
expect_streams "fmt dry run" "PHP: Checking code with pint

pint on path

Done: No formatting issues found
" "" "$NOLK" php fmt
"$NOLK" php fmt --fix >/dev/null
"$NOLK" php fmt --diff app tests >/dev/null
expect_output "pint argv" "--test
--
--
--test
--diff
app
tests
--
" cat "$BIN/pint.log"

vendor_tool pint 1
expect_streams "fmt --fix failing" "PHP: Formatting code with pint

pint output
pint warning
pint done
" "formatting failed: exit status 1
" "$NOLK" php fmt --fix

# analyse
expect_streams "no analyser" "" "no static analyser found (install PHPStan: composer require phpstan/phpstan --dev)
" "$NOLK" php analyse
echo '' >phpstan.neon.dist
mkdir -p vendor/nunomaduro/larastan
vendor_tool phpstan
expect_streams "analyse with larastan" "PHP: Running static analysis with larastan

phpstan output
phpstan warning
phpstan done

Done: No issues found
" "" "$NOLK" php analyse --level 0
"$NOLK" php analyse --level 9 --memory 2G src >/dev/null
expect_output "phpstan argv" "analyse
--
analyse
--level
9
--memory-limit
2G
src
--
" cat "$WORK/phpstan.log"
vendor_tool phpstan 1
expect_streams "analysis issues" "PHP: Running static analysis with larastan

phpstan output
phpstan warning
phpstan done
" "analysis found issues: exit status 1
" "$NOLK" php analyse

# test: PHPUnit, then ParaTest for --parallel, then Pest.
vendor_tool phpunit
expect_streams "phpunit" "PHP: Running tests with phpunit

phpunit output
phpunit warning
phpunit done
" "" "$NOLK" php test --coverage --filter UserTest --group slow
"$NOLK" php test --parallel >/dev/null
vendor_tool paratest
expect_streams "paratest" "PHP: Running tests with phpunit

paratest output
paratest warning
paratest done
" "" "$NOLK" php test --parallel
expect_output "phpunit argv" "--filter
UserTest
--coverage-text
--group
slow
--
--
" cat "$WORK/phpunit.log"
expect_output "paratest argv" "--
" cat "$WORK/paratest.log"

mkdir -p tests && echo '<?php' >tests/Pest.php
vendor_tool pest 2
expect_streams "pest failing" "PHP: Running tests with pest

pest output
pest warning
pest done
" "tests failed: exit status 2
" "$NOLK" php test --parallel --coverage --filter UserTest --group slow
expect_output "pest argv" "--filter
UserTest
--parallel
--coverage
--group
slow
--
" cat "$WORK/pest.log"

# The test runner gets the terminal's input; the formatter none.
cat >"$app/vendor/bin/pest" <<'FAKE'
#!/usr/bin/env bash
read -r line; echo "pest read: $line"
FAKE
chmod +x "$app/vendor/bin/pest"
expect_streams "pest reads stdin" "PHP: Running tests with pest

pest read: hello
" "" bash -c "echo hello | '$NOLK' php test"
cat >"$app/vendor/bin/pint" <<'FAKE'
#!/usr/bin/env bash
if read -r line; then echo "pint read: $line"; else echo "pint read nothing"; fi
FAKE
chmod +x "$app/vendor/bin/pint"
expect_contains "pint read nothing" "$(echo hello | "$NOLK" php fmt)"

# Outside a PHP project all three fail before printing anything.
mkdir -p "$WORK/empty" && cd "$WORK/empty"
for c in test fmt analyse; do
  expect_streams "$c outside a PHP project" "" "not a PHP project (missing composer.json)
" "$NOLK" php $c
done
finish
