// Event ids the nodes raise through the engine context; the engine forwards them to the sink its
// caller set (IEngineEventSink).
#pragma once

#include "IEngineEventSink.h"

// Event ids raised by the nodes.
inline constexpr int kEngineEvtChannel = 1;  // param1 sender uid; param2 1 taken, 0 released, 2 active
inline constexpr int kEngineEvtMic = 2;      // param1 the microphone switch

// Values of param2 of kEngineEvtChannel.
inline constexpr int kChannelReleased = 0;
inline constexpr int kChannelTaken = 1;
inline constexpr int kChannelActive = 2;
