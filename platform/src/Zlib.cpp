/*
 * Compresses to gzip or zlib format and inflates either one, entirely in memory. gzipCompress and
 * inflateAny drive a z_stream in a loop, feeding input in bounded pieces and growing the output as
 * it fills, while zlibCompress makes a single library call. Failure is reported as an empty
 * optional, with no partial output. In the two loops the stream state must be ended on each way
 * out once its init call has succeeded.
 */
#include "platform/Zlib.h"

#include <zlib.h>

#include <algorithm>
#include <climits>

namespace platform {

namespace {

// zlib selects the wrapper by adding to the window bits: 15 + 16 = 31 for gzip, and 15 + 32 = 47
// for detecting the header.
constexpr int kGzipWindowBits = 31;       // 15-bit window, gzip wrapper
constexpr int kAnyHeaderWindowBits = 47;  // 15-bit window, zlib or gzip header detected
constexpr int kMemoryLevel = 8;
// zlib counts input in unsigned int: larger inputs are fed in pieces.
constexpr std::size_t kChunkLimit = UINT_MAX / 2;

}  // namespace

std::optional<std::vector<std::uint8_t>> gzipCompress(std::span<const std::uint8_t> data) {
    z_stream stream{};
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, kGzipWindowBits, kMemoryLevel,
                     Z_DEFAULT_STRATEGY) != Z_OK) {
        return std::nullopt;
    }
    // The bound covers at most one piece of input; for larger data the loop enlarges the buffer.
    std::vector<std::uint8_t> out(
        deflateBound(&stream, static_cast<uLong>(std::min(data.size(), kChunkLimit))));
    std::size_t produced = 0;
    std::size_t consumed = 0;
    int rc = Z_OK;
    while (rc != Z_STREAM_END) {
        const std::size_t pending = data.size() - consumed;
        // The finish flag is used once the rest fits in one piece. From then on chunk equals
        // pending on each round, so the flag stays set until the stream ends, as zlib requires.
        // Empty data finishes on the first round and still gives a valid gzip stream.
        const std::size_t chunk = std::min(pending, kChunkLimit);
        stream.next_in = const_cast<Bytef*>(data.data() + consumed);
        stream.avail_in = static_cast<uInt>(chunk);
        if (produced == out.size()) {
            // Grows by half plus 64, so 1000 bytes become 1564.
            out.resize(out.size() + out.size() / 2 + 64);
        }
        const std::size_t room = std::min(out.size() - produced, kChunkLimit);
        stream.next_out = out.data() + produced;
        stream.avail_out = static_cast<uInt>(room);
        rc = deflate(&stream, chunk == pending ? Z_FINISH : Z_NO_FLUSH);
        // avail_in and avail_out hold what was left unused, so the differences are the bytes
        // really read and written.
        consumed += chunk - stream.avail_in;
        produced += room - stream.avail_out;
        // Z_BUF_ERROR is normal when the output is full, as the next round makes room. With room
        // left it would repeat forever, so it ends the call.
        const bool stalled = rc == Z_BUF_ERROR && produced < out.size();
        if ((rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) || stalled) {
            deflateEnd(&stream);
            return std::nullopt;
        }
    }
    deflateEnd(&stream);
    out.resize(produced);
    return out;
}

std::optional<std::vector<std::uint8_t>> zlibCompress(std::span<const std::uint8_t> data) {
    if (data.size() > kChunkLimit) {
        return std::nullopt;
    }
    // compressBound gives the worst-case size, so one call is enough; compress then stores the
    // real size in produced.
    std::vector<std::uint8_t> out(compressBound(static_cast<uLong>(data.size())));
    uLongf produced = static_cast<uLongf>(out.size());
    if (compress(out.data(), &produced, data.data(), static_cast<uLong>(data.size())) != Z_OK) {
        return std::nullopt;
    }
    out.resize(produced);
    return out;
}

// Gives the data only if the stream reaches its end within maxOutput bytes; damaged, cut-off or
// larger streams give nothing. Input after the end of the first stream is not examined.
std::optional<std::vector<std::uint8_t>> inflateAny(std::span<const std::uint8_t> data,
                                                    std::size_t maxOutput) {
    z_stream stream{};
    if (inflateInit2(&stream, kAnyHeaderWindowBits) != Z_OK) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> out;
    // Start near what the input suggests, never beyond the ceiling.
    out.resize(std::min(maxOutput, std::max<std::size_t>(data.size() * 2, 64)));
    std::size_t produced = 0;
    std::size_t consumed = 0;
    for (;;) {
        if (produced == out.size()) {
            if (out.size() >= maxOutput) {
                // Full at the ceiling: finished only if the stream ends without another byte.
                std::uint8_t probe = 0;
                // A full buffer does not show whether the stream is over, as its trailer may still
                // be unread. With a ceiling of 100, a stream of exactly 100 bytes ends with the
                // probe byte unused and is accepted, while one of 101 writes into the probe and is
                // refused.
                stream.next_out = &probe;
                stream.avail_out = 1;
                const std::size_t chunk = std::min(data.size() - consumed, kChunkLimit);
                stream.next_in = const_cast<Bytef*>(data.data() + consumed);
                stream.avail_in = static_cast<uInt>(chunk);
                const int rc = inflate(&stream, Z_SYNC_FLUSH);
                inflateEnd(&stream);
                if (rc == Z_STREAM_END && stream.avail_out == 1) {
                    out.resize(produced);
                    return out;
                }
                return std::nullopt;
            }
            // Grows from 64 to 160, for example, but never past maxOutput.
            out.resize(std::min(maxOutput, out.size() + out.size() / 2 + 64));
        }
        const std::size_t chunk = std::min(data.size() - consumed, kChunkLimit);
        const std::size_t room = std::min(out.size() - produced, kChunkLimit);
        stream.next_in = const_cast<Bytef*>(data.data() + consumed);
        stream.avail_in = static_cast<uInt>(chunk);
        stream.next_out = out.data() + produced;
        stream.avail_out = static_cast<uInt>(room);
        const int rc = inflate(&stream, Z_SYNC_FLUSH);
        consumed += chunk - stream.avail_in;
        produced += room - stream.avail_out;
        if (rc == Z_STREAM_END) {
            inflateEnd(&stream);
            out.resize(produced);
            return out;
        }
        // No progress with input exhausted and room left: the stream never ends.
        if (rc != Z_OK && !(rc == Z_BUF_ERROR && produced == out.size())) {
            inflateEnd(&stream);
            return std::nullopt;
        }
        // Z_OK only means some progress was made. With all input used and room left, no more
        // output can come, so the stream was cut short, perhaps within its trailer. If the output
        // is full, more may be waiting and the loop goes on.
        if (rc == Z_OK && consumed == data.size() && produced < out.size()) {
            inflateEnd(&stream);
            return std::nullopt;
        }
    }
}

}  // namespace platform
