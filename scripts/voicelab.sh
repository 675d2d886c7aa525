#!/usr/bin/env bash
# Runs the voice engine end to end for a person: installs the Debian packages, builds voicelab (reusing build/default when it is there) and sends the bundled
# speech sample from a talking engine over a simulated network (60 ms delay, 20 ms jitter, 3 % loss)
# into a listening engine, on virtual sound devices. It prints the loss, the concealment, the
# latency and the correlation with the input, and writes what the listener heard to
# build/voicelab-speech.wav. Extra arguments go to voicelab (try --help, --loopback, --play).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
if [ ! -f build/default/build.ninja ]; then
    cmake --preset default
fi
cmake --build --preset default --target voicelab

exec build/default/voice_engine/tools/voicelab \
    --input voice_engine/tests/data/codec/speech16k.wav \
    --output build/voicelab-speech.wav \
    --delay 60 --jitter 20 --loss 3 --seconds 20 "$@"
