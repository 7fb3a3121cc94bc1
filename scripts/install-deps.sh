#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when missing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build ccache pkg-config clang
  libboost-dev libssl-dev libicu-dev zlib1g-dev libsqlite3-dev libxml2-dev
  libc-ares-dev libidn11-dev libpng-dev libjpeg-dev libgif-dev libasound2-dev
  libwebrtc-audio-processing-dev libsrtp2-dev libgsm1-dev duktape-dev uuid-dev
  libgtest-dev libgmock-dev libbenchmark-dev nlohmann-json3-dev
  libcurl4-openssl-dev libsystemd-dev dbus-daemon media-types shared-mime-info
  qt6-base-dev libglib2.0-dev fonts-wqy-microhei
  prosody prosody-modules lua-cyrussasl sasl2-bin libsasl2-modules openssl
  sip-tester kamailio
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"

# Kamailio runs only as the tests' and the local service's own instance on
# loopback; the system-wide SIP server its package starts is not wanted.
if [[ " ${missing[*]} " == *" kamailio "* ]] && command -v systemctl >/dev/null && [ -d /run/systemd/system ]; then
  $sudo systemctl disable --now kamailio >/dev/null 2>&1 || true
fi
