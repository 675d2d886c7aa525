// Every reader of a voice-server payload over the same bytes.
#include <cstddef>
#include <cstdint>

#include "room/VoicePayloads.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace room;
    // Each reader starts at the first byte, whatever the one before it made of the input; an empty
    // input is passed on too.
    const ByteView p(data, size);
    std::size_t seen = 0;
    seen += readHelloReply(p).has_value();
    if (auto join = readJoinReply(p)) {
        seen += join->block.size() + join->reason.size();
    }
    if (auto voice = readVoice(p)) {
        seen += voice->packet.size();
    }
    seen += readEndOfSpeech(p).has_value();
    if (auto reply = readRetransmitReply(p)) {
        seen += reply->packet.size();
    }
    if (auto old = readOldVoice(p)) {
        // One body can yield several packets, so each one's size is added.
        for (const auto& packet : old->packets) {
            seen += packet.size();
        }
    }
    if (auto probe = readProbeReply(p)) {
        seen += probe->marker.size();
    }
    // Storing to a volatile keeps the results above from being optimised away.
    volatile std::size_t sink = seen;
    (void)sink;
    return 0;
}
