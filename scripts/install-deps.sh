#!/usr/bin/env bash
# Installs the Debian 12 packages the build, the tests and the demo need, only those missing.
set -euo pipefail

packages=(
  cmake ninja-build ccache g++ clang libclang-rt-14-dev clang-format pkg-config tzdata
  qt6-base-dev qt6-base-dev-tools qt6-translations-l10n
  libusb-1.0-0-dev libudev-dev libsystemd-dev umockdev libumockdev-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  postgresql-15 libpq-dev libsqlite3-dev sqlite3 libsodium-dev minisign
  python3-xlrd python3-xlwt
  qt6-svg-dev dpkg-dev lintian desktop-file-utils appstream shared-mime-info
  fonts-wqy-microhei fonts-liberation xvfb xauth libxtst6 poppler-utils
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
$sudo apt-get update -q
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
