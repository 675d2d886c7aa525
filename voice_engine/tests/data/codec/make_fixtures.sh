#!/usr/bin/env bash
# Regenerates the codec test fixtures in this folder. Needs espeak-ng and ffmpeg (Debian packages);
# neither is needed to build or run the tests, which read the committed files.
#
#   speech16k.wav    synthetic speech, 16000 Hz mono s16, about 2 s
#   speech8k.wav     the same speech at 8000 Hz mono s16
#   lc24k_mono.aac   ADTS AAC-LC, 24000 Hz mono, 32 kbit/s: decodes to full 2048-frame units at 48 kHz
#   lc48k_stereo.aac ADTS AAC-LC, 48000 Hz stereo, 64 kbit/s: decodes to 1024-frame (short) units
set -euo pipefail
cd "$(dirname "$0")"

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

espeak-ng -v en-us -s 155 -w "$tmp/speech.wav" \
    "The quick brown fox jumps over the lazy dog, and nine voices answer."

ff() { ffmpeg -hide_banner -loglevel error -y "$@"; }
ff -i "$tmp/speech.wav" -t 2.0 -ar 16000 -ac 1 -c:a pcm_s16le -fflags +bitexact -flags +bitexact \
    -map_metadata -1 speech16k.wav
ff -i "$tmp/speech.wav" -t 2.0 -ar 8000 -ac 1 -c:a pcm_s16le -fflags +bitexact -flags +bitexact \
    -map_metadata -1 speech8k.wav
ff -i "$tmp/speech.wav" -t 0.5 -ar 24000 -ac 1 -c:a aac -b:a 32k -fflags +bitexact -flags +bitexact \
    -f adts lc24k_mono.aac
ff -i "$tmp/speech.wav" -t 0.5 -ar 48000 -ac 2 -c:a aac -b:a 64k -fflags +bitexact -flags +bitexact \
    -f adts lc48k_stereo.aac
