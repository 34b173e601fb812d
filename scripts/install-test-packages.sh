#!/usr/bin/env bash
# Installs the Debian packages that the tests, benchmarks and fuzz targets
# need, skipping those already present. As root it runs apt-get itself;
# otherwise it prints the install line to run and fails.
set -euo pipefail

packages=(build-essential cmake pkg-config clang libclang-rt-14-dev binutils
          googletest libgtest-dev libgmock-dev libbenchmark-dev
          zlib1g-dev libssl-dev nettle-dev liblzo2-dev libbsd-dev libdeflate-dev libisal-dev
          lzop gzip coreutils util-linux bsdutils openssl)
# The packaging, ABI and API reference stages: dpkg-shlibdeps, dpkg-architecture
# and file (for CPack), libabigail's abidw and abidiff, Doxygen.
packages+=(dpkg-dev file abigail-tools doxygen)

if ! command -v dpkg-query >/dev/null || ! command -v apt-get >/dev/null; then
  echo "this is not a Debian-like system: install the equivalents of these packages, then run the tests again:"
  echo "  ${packages[*]}"
  exit 1
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" != 0 ]; then
  echo "the tests need packages that are not installed. Install them with"
  echo "  sudo apt-get install ${missing[*]}"
  echo "then run the tests again."
  exit 1
fi
echo "installing the packages the tests need: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
