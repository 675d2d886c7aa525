#!/usr/bin/env bash
# Installs every Debian 12 package the project needs to build, test and run.
# Idempotent: one line when everything is present; apt-get update only when something is missing.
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
    libpulse-dev pulseaudio  # the sound server's client library; the server for device tests and bench
    # session, storage, video and screens
    libsqlite3-dev libxml2-dev libxml2-utils libpng-dev libyuv-dev libswscale-dev
    # statistics events
    nlohmann-json3-dev
    # QR-code login: the fake server renders login pictures, tests read them back
    libqrencode-dev zbar-tools
    # screens: Qt Widgets and a CJK font for the Chinese texts
    qt6-base-dev fonts-wqy-microhei
    qt6-translations-l10n  # Qt's own dialogs (the head's file dialog) in Chinese
    fonts-material-design-icons-iconfont  # the screens' icons: Material Icons glyphs (Apache-2.0)
    # the real-window tests: a virtual X server (xvfb-run needs xauth, only recommended) and a
    # picture of its root window; keys typed on the server and its auto-repeat set (xdotool, xset)
    xvfb xauth x11-apps imagemagick xdotool x11-xserver-utils
    # the window asks the X server for held keys without repeated releases (Xlib's keyboard extension)
    libx11-dev
)

# One dpkg-query for all: one per package takes a minute on a busy machine, silently.
declare -A installed=()
while read -r name state; do
    [ "$state" = "install ok installed" ] && installed[$name]=1
done < <(dpkg-query -W -f='${Package} ${Status}\n' "${packages[@]}" 2>/dev/null || true)
missing=()
for p in "${packages[@]}"; do
    [ -n "${installed[$p]:-}" ] || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
    echo "install-deps: all ${#packages[@]} Debian packages are installed"
    exit 0
fi

sudo=""
if [ "$(id -u)" -ne 0 ]; then
    # A Debian installed with a root password has no sudo: say so instead of "command not found".
    if ! command -v sudo >/dev/null; then
        echo "install-deps: missing ${missing[*]}; run this script as root, or install sudo" >&2
        exit 1
    fi
    sudo="sudo"
fi
# One line per step, and apt's own lines under it: on a fresh machine the install downloads and
# unpacks several hundred packages, which takes minutes.
started=$SECONDS
echo "install-deps: ${#missing[@]} of ${#packages[@]} Debian packages missing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
echo "install-deps: step 1/2: apt-get update (the package lists)"
$sudo apt-get update
echo "install-deps: step 2/2: apt-get install (the packages and what they need; minutes on a fresh machine)"
$sudo apt-get install -y --no-install-recommends "${missing[@]}"
echo "install-deps: done in $((SECONDS - started)) s"
