#!/usr/bin/env bash
# Installs every Debian 12 package the project needs (build, tests, lab, demo). Run as root.
# Idempotent, and quiet when nothing is missing.
set -euo pipefail

PACKAGES=(
    build-essential cmake ninja-build ccache pkg-config git
    clang libclang-rt-14-dev clang-format
    googletest libgtest-dev libgmock-dev libbenchmark-dev
    qt6-base-dev libqt6opengl6-dev libgl-dev
    libnl-route-3-dev libcurl4-openssl-dev nlohmann-json3-dev libcli11-dev
    iproute2 iputils-ping procps libcap2-bin python3 python3-pyftpdlib python3-serial socat
    xvfb xauth x11-utils xdotool imagemagick fonts-dejavu-core
    dpkg-dev lintian desktop-file-utils appstream librsvg2-bin
)

missing=()
for pkg in "${PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$pkg")
    fi
done

if ((${#missing[@]} == 0)); then
    exit 0
fi

if [[ $(id -u) -ne 0 ]]; then
    echo "install-deps: these packages are missing and installing them needs root: ${missing[*]}" >&2
    exit 1
fi

echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
