# Shared by the devenv_*.sh tests: source after common.sh.
#   fake_qemu         a QEMU that logs its argv and stays up until signalled
#                     (not exec'd away: nolk knows its VM by the command line)
#   image_name        the image file name of this build
#   install_image     puts an image file and a manifest entry in place
#   stop_vms          ends the fake VMs this test started
export NOLK_IMAGES_DIR=$WORK/images
unset ANTHROPIC_API_KEY

fake_qemu() {
  cat >"$BIN/qemu-system-x86_64" <<FAKE
#!/usr/bin/env bash
for a in "\$@"; do printf '%s\n' "\$a"; done >>"$BIN/qemu.log"
echo -- >>"$BIN/qemu.log"
trap 'kill \$! 2>/dev/null; exit 0' TERM
sleep 60 &
wait \$!
FAKE
  chmod +x "$BIN/qemu-system-x86_64"
}

image_name() {
  local os arch
  case "$(uname -s)" in Darwin) os=darwin ;; *) os=linux ;; esac
  case "$(uname -m)" in x86_64) arch=amd64 ;; aarch64 | arm64) arch=arm64 ;; *) arch=$(uname -m) ;; esac
  echo "nolk-devops-$os-$arch.qcow2"
}

install_image() { # version source
  mkdir -p "$NOLK_IMAGES_DIR"
  echo image >"$NOLK_IMAGES_DIR/$(image_name)"
  printf '{\n  "images": {\n    "%s": {\n      "version": "%s",\n      "downloaded": "2026-01-01T00:00:00Z",\n      "source": "%s"\n    }\n  }\n}' \
    "$(image_name)" "$1" "$2" >"$NOLK_IMAGES_DIR/manifest.json"
}

stop_vms() {
  local f pid
  [ -f "$HOME/.nolk/containers.json" ] || return 0
  for pid in $(grep -o '"pid": *[0-9]*' "$HOME/.nolk/containers.json" | grep -o '[0-9]*$'); do
    kill "$pid" 2>/dev/null
  done
}
trap 'stop_vms; rm -rf "$WORK"' EXIT
