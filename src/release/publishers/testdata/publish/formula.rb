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
      sha256 "4444444444444444444444444444444444444444444444444444444444444444"
    else
      url "https://github.com/acme/tool/releases/download/v1.2.3/tool_darwin_amd64.tar.gz"
      sha256 "3333333333333333333333333333333333333333333333333333333333333333"
    end
  end

  on_linux do
    if Hardware::CPU.arm?
      url "https://github.com/acme/tool/releases/download/v1.2.3/tool_linux_arm64.tar.gz"
      sha256 "2222222222222222222222222222222222222222222222222222222222222222"
    else
      url "https://github.com/acme/tool/releases/download/v1.2.3/tool_linux_amd64.tar.gz"
      sha256 "1111111111111111111111111111111111111111111111111111111111111111"
    end
  end

  def install
    bin.install "tool"
  end

  test do
    system "#{bin}/tool", "--version"
  end
end
