#!/usr/bin/env bash
# Builds the Debian package from the last commit (HEAD), in a copy of the tree, the Debian
# way (dpkg-buildpackage), checks it with lintian, desktop-file-validate and appstreamcli,
# and leaves lanchat_<version>_<arch>.deb in a folder it prints.
set -euo pipefail
cd "$(dirname "$0")/.."

as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo)
tools=(git dpkg-dev debhelper lintian desktop-file-utils appstream)
missing=()
for package in "${tools[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$package")
  fi
done
if [ ${#missing[@]} -gt 0 ] || ! dpkg-checkbuilddeps >/dev/null 2>&1; then
  echo "Installing: ${missing[*]} and the build dependencies in debian/control"
  "${as_root[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq --no-install-recommends "${tools[@]}"
  DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get build-dep -y -qq --no-install-recommends ./
fi

version=$(dpkg-parsechangelog -S Version)
output=$(mktemp -d /tmp/lanchat-deb.XXXXXX)
work=$(mktemp -d /tmp/lanchat-deb-build.XXXXXX)
trap 'rm -rf "$work"' EXIT

[ -z "$(git status --porcelain --untracked-files=no)" ] || echo "Note: uncommitted changes are not packaged."
source_tree="$work/lanchat-$version"
mkdir "$source_tree"
git archive HEAD | tar -x -C "$source_tree"

(cd "$source_tree" && dpkg-buildpackage -b -us -uc -j"$(nproc)")
changes=("$work"/lanchat_"$version"_*.changes)
lintian --fail-on error,warning --info "${changes[0]}"

deb=("$work"/lanchat_"$version"_*.deb)
unpacked="$work/unpacked"
dpkg-deb -x "${deb[0]}" "$unpacked"
desktop-file-validate "$unpacked"/usr/share/applications/lanchat.desktop
appstreamcli validate --no-net "$unpacked"/usr/share/metainfo/*.metainfo.xml

cp "${deb[0]}" "$output"/
echo "Built and checked: $output/$(basename "${deb[0]}")"
