// Sound files for voicelab and the engine's end-to-end tests: the engine's own, any 16-bit PCM WAV
// brought to the virtual device's 48000 Hz mono, and what an engine played written back.
#pragma once

#include "SoundFiles.h"

namespace voicelab {

using soundfiles::LoadStreamMono;
using soundfiles::SaveWav;
using soundfiles::ToStreamMono;

}  // namespace voicelab
