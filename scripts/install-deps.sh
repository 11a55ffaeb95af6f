#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when they are missing.
# With "programs": only checks for what the programs need to build (make
# install), naming what is missing instead of installing it; with
# "clang": also clang, for `make test-clang`; with "fuzz": clang and its
# libFuzzer and sanitizer runtimes, for scripts/fuzz.sh.
set -euo pipefail
packages=(cmake g++ make pkg-config libncurses-dev libzip-dev libmicrohttpd-dev libcrypt-dev)
[ "${1:-}" = programs ] || packages+=(libvterm-dev libgtest-dev libbenchmark-dev groff-base)
# The clients of the web pages' load benchmark and its test.
[ "${1:-}" = programs ] || packages+=(libcurl4-openssl-dev)
# The browser tests: headless Chromium, its WebDriver, and Selenium for /usr/bin/python3.
[ "${1:-}" = programs ] || packages+=(chromium chromium-driver python3-selenium)
[ "${1:-}" = clang ] && packages+=(clang)
[ "${1:-}" = fuzz ] && packages+=(clang libclang-rt-dev)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
# An install (often run by a packager or as root) only names what is missing.
if [ "${1:-}" = programs ]; then
  echo "Missing packages to build the programs: ${missing[*]}. Install them with: apt-get install ${missing[*]}" >&2
  exit 1
fi
echo "Installing missing packages: ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then
  apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"
elif command -v sudo >/dev/null 2>&1; then
  sudo apt-get update -qq && sudo DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"
else
  echo "Missing packages: ${missing[*]}. Install them with: apt-get install ${missing[*]}" >&2
  exit 1
fi
