#!/usr/bin/env bash
# Installs the Debian packages the build, the program and the tests need.
# Idempotent: only packages that are missing are installed.
set -euo pipefail

# clang makes the include check (scripts/check-includes) several times cheaper; lld the links.
# evrelle-service hashes passwords with libsodium; openssl makes its certificates and curl checks it in scripts/run.
PACKAGES=(
  g++ cmake ninja-build ccache pkg-config clang lld
  qt6-base-dev qt6-base-private-dev qt6-svg-dev libqt6svgwidgets6 qt6-image-formats-plugins libgl-dev
  nlohmann-json3-dev libzip-dev zlib1g-dev libdeflate-dev libssl-dev
  libsqlite3-dev libsqlitecpp-dev libicu-dev
  libenchant-2-dev hunspell-en-us libhyphen-dev hyphen-en-us
  # The ebook's font subsets (HarfBuzz's subsetter).
  libharfbuzz-dev
  # The program's allocator: gives a closed book's pages back without holding up the interface.
  libjemalloc-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth python3
  poppler-utils qpdf sqlite3 libxml2-utils
  libsodium-dev openssl curl
  # A hosted evrelle-service keeps its store in PostgreSQL (libpq); the service tests start a
  # private cluster of the server's binaries.
  postgresql libpq-dev
  # The account client: AES-GCM of the credential vault, the desktop keyring (and a private
  # keyring session for its tests).
  libssl-dev libsecret-1-dev dbus gnome-keyring
  # The reading app's QR code is drawn from the configured address; zbarimg reads it back in a test.
  libqrencode-dev zbar-tools
  # Outside judges of the tests: ImageMagick checks the covers and line art pmqtool writes,
  # epubcheck the EPUBs (its package depends on a Java runtime). LibreOffice is heavy and stays
  # optional: the tests that need it skip and say so.
  imagemagick epubcheck
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q '^install ok installed$'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing missing packages: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
