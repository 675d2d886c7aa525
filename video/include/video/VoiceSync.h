#pragma once

#include "core/SessionObjects.h"

namespace video {

// What the live video needs of the room's voice session (the voice session implements it).
using VoiceSync = core::IVoiceSync;

}  // namespace video
