#!/usr/bin/env bash
# Installs the headless word processor that the outside-check tests convert
# documents with. Does nothing when soffice is already on the path.
set -euo pipefail
if command -v soffice >/dev/null 2>&1; then
  exit 0
fi
export DEBIAN_FRONTEND=noninteractive
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  sudo_cmd=(sudo)
fi
"${sudo_cmd[@]}" apt-get update
"${sudo_cmd[@]}" apt-get install -y --no-install-recommends libreoffice-writer-nogui
