#!/usr/bin/env bash
# Installs everything both builds need from Debian's packages (Debian 12
# and 13). Safe to run again: it asks the package system what is there and
# only calls apt-get when something is missing.
#   install-deps.sh         what the builds need (no network beyond apt)
#   install-deps.sh test    also the browser test's Chromium, Node.js and
#                           playwright-core (from npm)
#   install-deps.sh fuzz    also clang and its fuzzer runtime
set -euo pipefail
mode=${1:-build}

# The packages, as the package system names them; i386 ones carry :i386.
packages=(
  cmake make g++ g++-multilib                  # the native 32-bit build
  g++-mingw-w64-i686 mingw-w64-i686-dev        # the Windows build
  wine wine32:i386                             # runs the Windows tests
  googletest valgrind
  libstb-dev                                   # pictures and fonts in the host
  libelf-dev:i386                              # the host's check of a module file
  fonts-urw-base35                             # the gauges' texts and the painter's lettering
  python3-pil python3-pefile                   # the bitmap painter, the module checks
  libcpp-httplib-dev:i386 nlohmann-json3-dev   # the live viewer and its JSON
  libcli11-dev                                 # panelhost's command line
  libgif-dev:i386                              # panelhost's moving pictures (GIF)
)
# Tools asked for themselves, with the package that brings each: a machine
# may have them from elsewhere (a Node.js whose own package carries npm,
# which Debian's npm package would conflict with).
tools=()
# Only the viewer's browser test needs a browser and Node.js.
if [ "$mode" = test ]; then
  packages+=(chromium)
  tools+=(node:nodejs npm:npm)
fi

installed() {
  [ "$(dpkg-query -W -f='${db:Status-Status}' "$1" 2>/dev/null)" = installed ]
}

need=()
for package in "${packages[@]}"; do
  installed "$package" || need+=("$package")
done
for tool in ${tools[@]+"${tools[@]}"}; do
  command -v "${tool%%:*}" >/dev/null 2>&1 || need+=("${tool#*:}")
done

# The fuzz target alone needs clang and its fuzzer runtime, whose package
# carries clang's major version.
if [ "$mode" = fuzz ]; then
  installed clang || need+=(clang)
  if command -v clang >/dev/null 2>&1; then
    major=$(clang -dumpversion | cut -d. -f1)
    installed "libclang-rt-$major-dev" || need+=("libclang-rt-$major-dev")
  else
    need+=(libclang-rt-dev)
  fi
fi

# playwright-core, which drives Chromium in the browser test (no browser
# download: it uses Debian's), at the version the lock file names.
browser_modules() {
  [ "$mode" = test ] || return 0
  local here
  here=$(cd "$(dirname "$0")/.." && pwd)
  local wanted
  wanted=$(sed -n 's/.*"playwright-core": "\([0-9.]*\)".*/\1/p' "$here/tests/browser/package.json")
  local have=""
  [ -f "$here/tests/browser/node_modules/playwright-core/package.json" ] &&
    have=$(sed -n 's/^  "version": "\(.*\)",$/\1/p' "$here/tests/browser/node_modules/playwright-core/package.json")
  if [ "$have" != "$wanted" ]; then
    (cd "$here/tests/browser" && PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund --silent)
  fi
}

if [ ${#need[@]} -eq 0 ]; then
  browser_modules
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  echo "install-deps: missing packages (${need[*]}); run as root or install them" >&2
  exit 1
fi

echo "install-deps: installing ${need[*]}"
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  dpkg --add-architecture i386
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null
browser_modules
