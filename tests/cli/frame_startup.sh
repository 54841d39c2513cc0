#!/usr/bin/env bash
# Start-up maps only what every run needs: the libraries of downloads,
# archives and checksums are opened when first used, and fmt, RE2 and
# yaml-cpp are linked into the program.
source "$(dirname "$0")/common.sh"

for args in "--help" "dev --help"; do
  # The dynamic linker names every object it maps on standard error.
  loaded=$(LD_DEBUG=files "$NOLK" $args 2>&1 >/dev/null | awk '/file=/ { sub(/.*file=/, ""); sub(/ .*/, ""); print }' | sort -u)
  [ -n "$loaded" ] || fail "nolk $args: the dynamic linker reported nothing"
  for lib in libcrypto libssl libcurl libarchive libre2 libyaml-cpp libfmt; do
    case "$loaded" in *"$lib"*) fail "nolk $args maps $lib at start-up" ;; esac
  done
done
finish
