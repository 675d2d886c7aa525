#pragma once

#include <cstdint>
#include <span>

namespace video {

// Takes the body of a stream download, on the download's own loop.
class ContentHandler {
public:
    virtual ~ContentHandler() = default;
    // The response began with this HTTP status; answers whether the handler takes the body.
    virtual bool onPrepared(int httpStatus) = 0;
    // One received chunk. Answers 0 when every complete frame was parsed, -1 when the chunk was
    // dropped because it did not fit, -2 when the data ends inside a frame (kept for the next
    // chunk), -3 when the bytes are not a stream of this format.
    virtual int onReceiveData(std::span<const std::uint8_t> data) = 0;
    // The stream ended (code 0), failed, or was stopped.
    virtual void onCompleted(int code) = 0;
    // A fill request from the decoder, brought over to the download's loop.
    virtual void onFlush() = 0;
};

}  // namespace video
