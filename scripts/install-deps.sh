#!/usr/bin/env bash
# Installs every Debian 12 package the project needs to build, test and run.
# Idempotent: quiet when everything is present; apt-get update only when something is missing.
set -euo pipefail

packages=(
    # toolchain
    build-essential cmake ninja-build ccache pkg-config git clang-format
    clang libclang-rt-14-dev
    # tests and benchmarks
    googletest libgtest-dev libgmock-dev libbenchmark-dev
    # commands the tests call: python3 checks and servers, the openssl tool that cross-checks keys
    python3 openssl
    # protocol messages
    protobuf-compiler libprotobuf-dev
    # platform layer
    libasio-dev libcurl4-openssl-dev libplist-dev libssl-dev zlib1g-dev
    # voice engine
    libopus-dev libspeexdsp-dev libwebrtc-audio-processing-dev portaudio19-dev
    libopencore-amrnb-dev libavcodec-dev libavutil-dev libswresample-dev ffmpeg
    # session, storage, video and screens
    libsqlite3-dev libxml2-dev libpng-dev libyuv-dev libswscale-dev
    # statistics events
    nlohmann-json3-dev
    # QR-code login: the fake server renders login pictures, tests read them back
    libqrencode-dev zbar-tools
    # screens: Qt Widgets and a CJK font for the Chinese texts
    qt6-base-dev fonts-wqy-microhei
    # the one real-window test: a virtual X server and a picture of its root window
    xvfb x11-apps imagemagick
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
if [ "$(id -u)" -ne 0 ]; then
    # A Debian installed with a root password has no sudo: say so instead of "command not found".
    if ! command -v sudo >/dev/null; then
        echo "install-deps: missing ${missing[*]}; run this script as root, or install sudo" >&2
        exit 1
    fi
    sudo="sudo"
fi
echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
