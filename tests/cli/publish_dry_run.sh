#!/usr/bin/env bash
# nolk release --dry-run in a tagged Go project whose settings name all
# eight publishers: the eight dry-run blocks in order, byte for byte, with
# the package files' CRLF line ends and the checksums of the archives the
# build step wrote; nothing is published or written outside dist/.
source "$(dirname "$0")/common.sh"
source "$(dirname "$0")/publish_lib.bash"
require go

proj=$WORK/tool
go_project "$proj"
mkdir -p "$proj/.nolk/linuxkit"
echo "kernel: {}" >"$proj/.nolk/linuxkit/server.yml"
echo "FROM scratch" >"$proj/Dockerfile"
cat >"$proj/.nolk/release.yaml" <<'YAML'
project:
  name: tool
  repository: acme/tool
publishers:
  - type: github
  - type: linuxkit
    formats: [iso, docker]
    platforms: [linux/amd64, linux/arm64]
  - type: docker
    build_args:
      GO_VERSION: "1.19"
      REVISION: "{{.Version}}"
  - type: npm
    package: "@acme/tool"
  - type: homebrew
    tap: acme/homebrew-tap
    official:
      enabled: true
  - type: scoop
    bucket: acme/scoop-bucket
  - type: aur
    package: tool
    maintainer: Jane Doe <jane@example.com>
  - type: chocolatey
    push: true
YAML
git -C "$proj" add . && git -C "$proj" commit -q --amend --no-edit && git -C "$proj" tag -f v1.2.3 >/dev/null

# gh answers the probes; every tool logs its calls.
fake_program gh 0 "Logged in to github.com account tester"
fake_program docker
fake_program linuxkit
fake_program npm
fake_program choco

cd "$proj" || exit 1
actual=$("$NOLK" release --dry-run 2>&1; printf 'x:%s' $?)
status=${actual##*x:}
actual=${actual%x:*}
[ "$status" = 0 ] || fail "release --dry-run exited $status"

fill "$proj" >"$WORK/expected" <<'EXPECTED'
Release: Starting release process
  (dry-run mode)


=== DRY RUN: GitHub Release ===

Repository: acme/tool
Version:    v1.2.3
Draft:      false
Prerelease: false

Would create release with command:
  gh release create v1.2.3 --repo acme/tool --title v1.2.3 --notes ## v1.2.3

### Features

- first release (@HASH@)


Would upload artifacts:
  - tool_linux_amd64.tar.gz
  - tool_linux_arm64.tar.gz
  - tool_darwin_amd64.tar.gz
  - tool_darwin_arm64.tar.gz
  - tool_windows_amd64.zip
  - CHECKSUMS.txt

Changelog:
---
## v1.2.3

### Features

- first release (@HASH@)

---

=== END DRY RUN ===

=== DRY RUN: LinuxKit Build & Publish ===

Repository:    acme/tool
Version:       v1.2.3
Config:        @PROJ@/.nolk/linuxkit/server.yml
Formats:       iso, docker
Platforms:     linux/amd64, linux/arm64

Would execute commands:
  linuxkit build -format iso -name linuxkit-1.2.3-amd64 -dir @PROJ@/dist/linuxkit @PROJ@/.nolk/linuxkit/server.yml
  linuxkit build -format docker -name linuxkit-1.2.3-amd64 -dir @PROJ@/dist/linuxkit @PROJ@/.nolk/linuxkit/server.yml
  linuxkit build -format iso -name linuxkit-1.2.3-arm64 -dir @PROJ@/dist/linuxkit -arch arm64 @PROJ@/.nolk/linuxkit/server.yml
  linuxkit build -format docker -name linuxkit-1.2.3-arm64 -dir @PROJ@/dist/linuxkit -arch arm64 @PROJ@/.nolk/linuxkit/server.yml

Would upload artifacts to release:
  - linuxkit-1.2.3-amd64.iso
  - linuxkit-1.2.3-amd64.docker.tar
    Usage: docker load < linuxkit-1.2.3-amd64.docker.tar
  - linuxkit-1.2.3-arm64.iso
  - linuxkit-1.2.3-arm64.docker.tar
    Usage: docker load < linuxkit-1.2.3-arm64.docker.tar

=== END DRY RUN ===

=== DRY RUN: Docker Build & Push ===

Version:       v1.2.3
Registry:      ghcr.io
Image:         acme/tool
Dockerfile:    @PROJ@/Dockerfile
Platforms:     linux/amd64, linux/arm64

Tags to be applied:
  - ghcr.io/acme/tool:latest
  - ghcr.io/acme/tool:v1.2.3

Would execute command:
  docker buildx build --platform linux/amd64,linux/arm64 -t ghcr.io/acme/tool:latest -t ghcr.io/acme/tool:v1.2.3 -f @PROJ@/Dockerfile --build-arg GO_VERSION=1.19 --build-arg REVISION=v1.2.3 --build-arg VERSION=v1.2.3 --push .

Build arguments:
  GO_VERSION=1.19
  REVISION={{.Version}}

=== END DRY RUN ===

=== DRY RUN: npm Publish ===

Package:    @acme/tool
Version:    1.2.3
Access:     public
Repository: acme/tool
Binary:     tool

Generated package.json:
---
{
  "name": "@acme/tool",
  "version": "1.2.3",
  "description": "tool CLI",
  "license": "MIT",
  "repository": {
    "type": "git",
    "url": "https://github.com/acme/tool.git"
  },
  "homepage": "https://github.com/acme/tool",
  "bugs": {
    "url": "https://github.com/acme/tool/issues"
  },
  "bin": {
    "tool": "./bin/run.js"
  },
  "scripts": {
    "postinstall": "node ./install.js"
  },
  "files": [
    "bin/",
    "install.js"
  ],
  "engines": {
    "node": ">=14.0.0"
  },
  "keywords": [
    "cli",
    "tool"
  ],
  "publishConfig": {
    "access": "public"
  }
}

---

Would run: npm publish --access public

=== END DRY RUN ===

=== DRY RUN: Homebrew Publish ===

Formula:    Tool
Version:    1.2.3
Tap:        acme/homebrew-tap
Repository: acme/tool

Generated formula.rb:
---
# typed: false
# frozen_string_literal: true

class Tool < Formula
  desc "tool CLI"
  homepage "https://github.com/acme/tool"
  version "1.2.3"
  license "MIT"

  on_macos do
    if Hardware::CPU.arm?
      url "https://github.com/acme/tool/releases/download/v1.2.3/tool_darwin_arm64.tar.gz"
      sha256 "@SUM_darwin_arm64@"
    else
      url "https://github.com/acme/tool/releases/download/v1.2.3/tool_darwin_amd64.tar.gz"
      sha256 "@SUM_darwin_amd64@"
    end
  end

  on_linux do
    if Hardware::CPU.arm?
      url "https://github.com/acme/tool/releases/download/v1.2.3/tool_linux_arm64.tar.gz"
      sha256 "@SUM_linux_arm64@"
    else
      url "https://github.com/acme/tool/releases/download/v1.2.3/tool_linux_amd64.tar.gz"
      sha256 "@SUM_linux_amd64@"
    end
  end

  def install
    bin.install "tool"
  end

  test do
    system "#{bin}/tool", "--version"
  end
end

---

Would commit to tap: acme/homebrew-tap
Would write files for official PR to: dist/homebrew

=== END DRY RUN ===

=== DRY RUN: Scoop Publish ===

Package:    tool
Version:    1.2.3
Bucket:     acme/scoop-bucket
Repository: acme/tool

Generated manifest.json:
---
{
    "version": "1.2.3",
    "description": "tool CLI",
    "homepage": "https://github.com/acme/tool",
    "license": "MIT",
    "architecture": {
        "64bit": {
            "url": "https://github.com/acme/tool/releases/download/v1.2.3/tool_windows_amd64.zip",
            "hash": "@SUM_windows_amd64@"
        },
        "arm64": {
            "url": "https://github.com/acme/tool/releases/download/v1.2.3/tool_windows_arm64.zip",
            "hash": ""
        }
    },
    "bin": "tool.exe",
    "checkver": {
        "github": "https://github.com/acme/tool"
    },
    "autoupdate": {
        "architecture": {
            "64bit": {
                "url": "https://github.com/acme/tool/releases/download/v$version/tool_windows_amd64.zip"
            },
            "arm64": {
                "url": "https://github.com/acme/tool/releases/download/v$version/tool_windows_arm64.zip"
            }
        }
    }
}

---

Would commit to bucket: acme/scoop-bucket

=== END DRY RUN ===

=== DRY RUN: AUR Publish ===

Package:    tool-bin
Version:    1.2.3
Maintainer: Jane Doe <jane@example.com>
Repository: acme/tool

Generated PKGBUILD:
---
# Maintainer: Jane Doe <jane@example.com>
pkgname=tool-bin
pkgver=1.2.3
pkgrel=1
pkgdesc="tool CLI"
arch=('x86_64' 'aarch64')
url="https://github.com/acme/tool"
license=('MIT')
provides=('tool')
conflicts=('tool')

source_x86_64=("${pkgname}-${pkgver}-x86_64.tar.gz::https://github.com/acme/tool/releases/download/v${pkgver}/tool_linux_amd64.tar.gz")
source_aarch64=("${pkgname}-${pkgver}-aarch64.tar.gz::https://github.com/acme/tool/releases/download/v${pkgver}/tool_linux_arm64.tar.gz")

sha256sums_x86_64=('@SUM_linux_amd64@')
sha256sums_aarch64=('@SUM_linux_arm64@')

package() {
    install -Dm755 tool "${pkgdir}/usr/bin/tool"
}

---

Generated .SRCINFO:
---
pkgbase = tool-bin
	pkgdesc = tool CLI
	pkgver = 1.2.3
	pkgrel = 1
	url = https://github.com/acme/tool
	arch = x86_64
	arch = aarch64
	license = MIT
	provides = tool
	conflicts = tool
	source_x86_64 = tool-bin-1.2.3-x86_64.tar.gz::https://github.com/acme/tool/releases/download/v1.2.3/tool_linux_amd64.tar.gz
	sha256sums_x86_64 = @SUM_linux_amd64@
	source_aarch64 = tool-bin-1.2.3-aarch64.tar.gz::https://github.com/acme/tool/releases/download/v1.2.3/tool_linux_arm64.tar.gz
	sha256sums_aarch64 = @SUM_linux_arm64@

pkgname = tool-bin

---

Would push to AUR: ssh://aur@aur.archlinux.org/tool-bin.git

=== END DRY RUN ===

=== DRY RUN: Chocolatey Publish ===

Package:    tool
Version:    1.2.3
Push:       true
Repository: acme/tool

Generated package.nuspec:
---
<?xml version="1.0" encoding="utf-8"?>
<package xmlns="http://schemas.microsoft.com/packaging/2015/06/nuspec.xsd">
  <metadata>
    <id>tool</id>
    <version>1.2.3</version>
    <title>Tool CLI</title>
    <authors>acme</authors>
    <projectUrl>https://github.com/acme/tool</projectUrl>
    <licenseUrl>https://github.com/acme/tool/blob/main/LICENSE</licenseUrl>
    <requireLicenseAcceptance>false</requireLicenseAcceptance>
    <description>tool CLI</description>
    <tags>cli tool</tags>
    <releaseNotes>https://github.com/acme/tool/releases/tag/v1.2.3</releaseNotes>
  </metadata>
  <files>
    <file src="tools\**" target="tools" />
  </files>
</package>

---

Generated chocolateyinstall.ps1:
---
$ErrorActionPreference = 'Stop'
$toolsDir = "$(Split-Path -parent $MyInvocation.MyCommand.Definition)"
$url64 = 'https://github.com/acme/tool/releases/download/v1.2.3/tool_windows_amd64.zip'

$packageArgs = @{
  packageName    = 'tool'
  unzipLocation  = $toolsDir
  url64bit       = $url64
  checksum64     = '@SUM_windows_amd64@'
  checksumType64 = 'sha256'
}

Install-ChocolateyZipPackage @packageArgs

---

Would push to Chocolatey community repo

=== END DRY RUN ===

Success: Release completed!
  Version:   v1.2.3
  Artifacts: 6
EXPECTED
expected=$(crlf_sections <"$WORK/expected"; printf x)
expected=${expected%x}
if [ "$actual" != "$expected" ]; then
  fail "dry-run output"
  diff <(printf '%s' "$expected" | cat -A) <(printf '%s' "$actual" | cat -A) >&2 || true
fi

# Only the probes ran; nothing was written but the build's dist files.
expect_output "gh calls" $'--version\n--\nauth\nstatus\n--\n' cat "$BIN/gh.log"
expect_output "docker calls" $'--version\n--\n' cat "$BIN/docker.log"
expect_output "linuxkit calls" $'version\n--\n' cat "$BIN/linuxkit.log"
[ ! -e "$BIN/npm.log" ] || fail "npm ran in a dry run"
[ ! -e "$BIN/choco.log" ] || fail "choco ran in a dry run"
expect_output "dist" "CHECKSUMS.txt
darwin_amd64
darwin_arm64
linux_amd64
linux_arm64
tool_darwin_amd64.tar.gz
tool_darwin_arm64.tar.gz
tool_linux_amd64.tar.gz
tool_linux_arm64.tar.gz
tool_windows_amd64.zip
windows_amd64
" ls dist

# A version without "v": package versions and download addresses name the
# tag the release carries, 1.2.3.
out=$("$NOLK" release --dry-run --version 1.2.3 2>&1 | tr -d '\r')
expect_contains 'url "https://github.com/acme/tool/releases/download/1.2.3/tool_darwin_arm64.tar.gz"' "$out"
expect_contains 'source_x86_64=("${pkgname}-${pkgver}-x86_64.tar.gz::https://github.com/acme/tool/releases/download/${pkgver}/tool_linux_amd64.tar.gz")' "$out"
expect_contains '"url": "https://github.com/acme/tool/releases/download/$version/tool_windows_amd64.zip"' "$out"
expect_contains "\$url64 = 'https://github.com/acme/tool/releases/download/1.2.3/tool_windows_amd64.zip'" "$out"
expect_contains '<releaseNotes>https://github.com/acme/tool/releases/tag/1.2.3</releaseNotes>' "$out"
expect_contains 'gh release create 1.2.3 --repo acme/tool' "$out"
expect_contains $'Formula:    Tool\nVersion:    1.2.3\n' "$out"

finish
