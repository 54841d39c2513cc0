# Shared by the publish_*.sh tests: a warm Go build cache that outlives
# $WORK, a tagged Go project with release settings, and helpers to compare
# dry-run output whose package files have CRLF line ends.
export GOCACHE=${NOLK_TEST_GOCACHE:-${TMPDIR:-/tmp}/nolk-test-gocache}
export GOFLAGS= GOPROXY=off GOTOOLCHAIN=local CGO_ENABLED=0
unset GPG_KEY_ID CODESIGN_IDENTITY APPLE_ID APPLE_TEAM_ID APPLE_APP_PASSWORD
unset NPM_TOKEN CHOCOLATEY_API_KEY

# go_project DIR: a stdlib-only program "tool" in a repository tagged v1.2.3
# whose one commit is "feat: first release".
go_project() {
  mkdir -p "$1"
  printf 'module example.com/tool\n\ngo 1.19\n' >"$1/go.mod"
  printf 'package main\n\nimport "fmt"\n\nfunc main() { fmt.Println("tool") }\n' >"$1/main.go"
  git -C "$1" init -q -b main &&
    git -C "$1" add . && git -C "$1" commit -qm "feat: first release" && git -C "$1" tag v1.2.3
}

# The checksum of a dist archive as CHECKSUMS.txt lists it.
sum_of() { awk -v n="$2" '$2 == n { print $1 }' "$1/dist/CHECKSUMS.txt"; }

# Fills @NAME@ placeholders of a text on stdin: @PROJ@ the project folder,
# @HASH@ the short commit hash, @SUM_os_arch@ the archive checksums.
fill() {
  local proj=$1 hash args=() p
  hash=$(git -C "$proj" rev-parse --short HEAD)
  for p in linux_amd64 linux_arm64 darwin_amd64 darwin_arm64; do
    args+=(-e "s/@SUM_${p}@/$(sum_of "$proj" "tool_${p}.tar.gz")/g")
  done
  args+=(-e "s/@SUM_windows_amd64@/$(sum_of "$proj" tool_windows_amd64.zip)/g")
  sed "${args[@]}" -e "s|@PROJ@|$proj|g" -e "s/@HASH@/$hash/g"
}

# Adds the CR of the package files' CRLF line ends to a dry-run text written
# with LF: each line between "Generated NAME:", "---" and the closing "---",
# but the line end the block itself puts after the file.
crlf_sections() {
  awk '
    gen == 2 && $0 == "---" {
      for (i = 0; i < n - 1; i++) printf "%s\r\n", buf[i]
      if (n) print buf[n - 1]
      n = 0; gen = 0; print; next
    }
    gen == 2 { buf[n++] = $0; next }
    gen == 1 { gen = ($0 == "---") ? 2 : 0; print; next }
    # PKGBUILD and .SRCINFO are read by bash and the AUR: plain line feeds.
    /^Generated .*:$/ && $0 !~ /PKGBUILD|SRCINFO/ { gen = 1 }
    { print }'
}
