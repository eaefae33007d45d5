#!/usr/bin/env bash
# Installs the Debian 12 packages that Castrel's build, tests and program need.
# Idempotent: asks apt only for what is missing, and runs `apt-get update` at most once.
set -euo pipefail

PACKAGES=(
  build-essential cmake pkg-config ccache
  qtbase5-dev
  libvtk9-dev
  libinsighttoolkit5-dev libgdcm-tools
  libopenmesh-dev
  libeigen3-dev
  libgtest-dev libbenchmark-dev libmeshoptimizer-dev
  xvfb xauth fonts-noto-cjk libxtst-dev
  python3 slurm-wlm munge
  chromium
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "castrel: all required packages are installed"
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null 2>&1; then SUDO="sudo"; else
    echo "castrel: need root (or sudo) to install: ${missing[*]}" >&2; exit 1
  fi
fi

echo "castrel: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
