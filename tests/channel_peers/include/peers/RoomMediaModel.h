#pragma once
// The chat, gift and video side of a room as the proxy server keeps it, for the fake proxy: it
// records chat lines (389/1), answers them with 00 and broadcasts each back as 390/32 with the
// sender's uin, nickname, user type and line; it answers the gift list and descriptions (537/1,
// 537/2, 537/4) from a gift table, and the video state (512/2), the presenter (409/3) and the
// legacy video state (386/33) from its anchor. Payloads are written here, byte by byte, except the
// protocol messages, which use their generated classes.
//
// Asked on the fake's thread, read by the test on its own: every access takes the model's lock.

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "peers/ChannelPeer.h"

namespace peers {

class RoomMediaModel {
public:
    using Bytes = ChannelPeer::Bytes;

    struct Speaker {
        std::string nickname;
        std::uint8_t userType = 0;
    };
    struct Gift {
        std::uint32_t id = 0;
        std::string name;
        std::uint32_t price = 0;
        std::uint32_t defaultNum = 1;
        std::int32_t priority = 0;
        std::uint32_t stamp = 0;
        std::string smallIcon;
        std::string bigIcon;
        bool display = true;
    };
    struct Anchor {
        std::uint32_t uin = 0;
        Bytes nickUtf16le;
        std::vector<std::uint32_t> videoIds;
    };

    // Counted: the chat lines and gift requests are answered and not kept.
    explicit RoomMediaModel(std::uint32_t subRoomId, Records records = Records::Kept)
        : m_subRoomId(subRoomId), m_records(records) {}

    void setSpeaker(Speaker speaker);
    void setGifts(std::vector<Gift> gifts);
    void setAnchor(std::optional<Anchor> anchor);
    void setPresenter(std::uint32_t uin, std::string name);

    // Makes the fake answer from this model, and from `next` what this model does not answer.
    void serveOn(ChannelPeer& peer, ChannelPeer::Responder next = {});

    // The answer bytes (one or more frames) to a frame, none for one it does not answer.
    [[nodiscard]] std::optional<Bytes> answer(const ChannelPeer& peer, const ChannelPeer::Frame& frame);

    // The chat lines received, each as its extra block (length and rich message).
    [[nodiscard]] std::vector<Bytes> chatLines() const;
    // Sub-commands of the gift requests, in arrival order.
    [[nodiscard]] std::vector<std::uint8_t> giftRequests() const;

private:
    Bytes giftList() const;
    Bytes giftDescriptions(const Bytes& request, bool extended) const;
    Bytes videoState() const;
    Bytes presenter() const;
    Bytes legacyVideoState() const;

    std::uint32_t m_subRoomId;
    Records m_records;
    mutable std::mutex m_mutex;
    Speaker m_speaker;                     // guarded by m_mutex
    std::vector<Gift> m_gifts;             // guarded by m_mutex
    std::optional<Anchor> m_anchor;        // guarded by m_mutex
    std::uint32_t m_presenterUin = 0;      // guarded by m_mutex
    std::string m_presenterName;           // guarded by m_mutex
    std::vector<Bytes> m_chatLines;        // guarded by m_mutex
    std::vector<std::uint8_t> m_giftAsks;  // guarded by m_mutex
};

}  // namespace peers
