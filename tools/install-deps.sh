#!/usr/bin/env bash
# Installs the Debian 12 packages that building, running and testing lanchat need,
# but only when some are missing. Uses sudo when not run as root.
set -euo pipefail

packages=(
  cmake ninja-build g++ clang libclang-rt-14-dev clang-format
  qt6-base-dev qt6-base-dev-tools libgl-dev libx11-dev libjpeg62-turbo-dev
  libgtest-dev libbenchmark-dev libsqlite3-dev libssl-dev
  fonts-wqy-microhei xvfb xauth xdotool xclip openbox trayer x11-utils dbus-daemon iproute2 nftables python3 python3-pil
  desktop-file-utils appstream
  python3-dissononce
)

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$package")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo)
echo "Installing: ${missing[*]}"
"${as_root[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
