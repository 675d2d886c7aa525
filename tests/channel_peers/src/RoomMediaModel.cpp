/*
 * Turns a client frame into reply bytes built from the speaker, gifts, anchor and presenter that a
 * test has set. serveOn installs answer as the peer's responder; answer locks the model once,
 * picks a payload builder by command and sub-command, and has the peer encipher and frame the
 * result. The builders take no lock themselves and rely on the one answer holds. A frame it does
 * not cover yields none, which passes it to the next responder, if there is one.
 */
#include "peers/RoomMediaModel.h"

#include "pb/VideoStateInf.pb.h"
#include "pb/game_presenter.pb.h"

namespace peers {

namespace {

using Bytes = RoomMediaModel::Bytes;

// Appends big-endian fields; each call returns the writer, so calls can be chained. u8 keeps the
// low 8 bits, and the wider writers depend on that.
struct MediaWriter {
    Bytes out;
    MediaWriter& u8(std::uint32_t v) {
        out.push_back(static_cast<std::uint8_t>(v));
        return *this;
    }
    MediaWriter& u16(std::uint32_t v) { return u8(v >> 8).u8(v); }
    MediaWriter& u32(std::uint32_t v) { return u16(v >> 16).u16(v); }
    MediaWriter& raw(const Bytes& bytes) {
        out.insert(out.end(), bytes.begin(), bytes.end());
        return *this;
    }
    // The length is a single byte, so the text must not exceed 255 bytes.
    MediaWriter& text8(const std::string& text) {
        u8(static_cast<std::uint32_t>(text.size()));
        out.insert(out.end(), text.begin(), text.end());
        return *this;
    }
};

// Gives 0 when fewer than four bytes are left, so a gift request too short to hold its count asks
// for nothing.
std::uint32_t bigEndianAt(const Bytes& in, std::size_t at) {
    if (in.size() < at + 4) {
        return 0;
    }
    return static_cast<std::uint32_t>(in[at]) << 24 | static_cast<std::uint32_t>(in[at + 1]) << 16 |
           static_cast<std::uint32_t>(in[at + 2]) << 8 | in[at + 3];
}

Bytes bytesOf(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

}  // namespace

void RoomMediaModel::setSpeaker(Speaker speaker) {
    std::lock_guard lock(m_mutex);
    m_speaker = std::move(speaker);
}

void RoomMediaModel::setGifts(std::vector<Gift> gifts) {
    std::lock_guard lock(m_mutex);
    m_gifts = std::move(gifts);
}

void RoomMediaModel::setAnchor(std::optional<Anchor> anchor) {
    std::lock_guard lock(m_mutex);
    m_anchor = std::move(anchor);
}

// Both values change under one lock, so a reply never pairs a new uin with an old name. A uin of 0
// means that there is no presenter.
void RoomMediaModel::setPresenter(std::uint32_t uin, std::string name) {
    std::lock_guard lock(m_mutex);
    m_presenterUin = uin;
    m_presenterName = std::move(name);
}

// Captures the model and the peer by reference, so both must outlive the responder. The peer holds
// one responder at a time and this replaces it; another model has to be chained through next.
void RoomMediaModel::serveOn(ChannelPeer& peer, ChannelPeer::Responder next) {
    peer.setResponder([this, &peer, next = std::move(next)](
                          const ChannelPeer::Frame& frame) -> std::optional<ChannelPeer::Answer> {
        if (auto bytes = answer(peer, frame)) {
            return ChannelPeer::Answer{ChannelPeer::Action::Reply, std::move(*bytes)};
        }
        // The model's lock is already released here, so next may read this model.
        return next ? next(frame) : std::nullopt;
    });
}

std::optional<Bytes> RoomMediaModel::answer(const ChannelPeer& peer, const ChannelPeer::Frame& frame) {
    // Held for the whole answer. On the peer's thread the peer's own mutex is already held, and
    // proxyReply takes the key mutex after this one; keep that order.
    std::lock_guard lock(m_mutex);
    // Echoes the request's command, sub-command and uin, enciphered under the peer's current key.
    auto reply = [&](const Bytes& payload) {
        return peer.proxyReply(frame.command, frame.subcmd, payload, true, frame.uin);
    };
    switch (frame.command) {
        case 389: {
            if (frame.subcmd != 1) {
                return std::nullopt;
            }
            if (m_records == Records::Kept) {
                m_chatLines.push_back(frame.extra);
            }
            Bytes out = reply({0x00});
            // The line goes back to the room with the sender's name and type; the extra already is
            // the line's length and message.
            const Bytes lines = MediaWriter()
                                    .u32(m_subRoomId)
                                    .u16(1)
                                    .u32(frame.uin)
                                    .text8(m_speaker.nickname)
                                    .u8(m_speaker.userType)
                                    .u32(0)
                                    .u32(0)
                                    .raw(frame.extra)
                                    .out;
            // Follows the 389 reply in the same bytes, so the sender gets the acknowledgement
            // first and then its own line. No other connection receives it.
            const Bytes broadcast = peer.proxyReply(390, 32, lines, true, frame.uin);
            out.insert(out.end(), broadcast.begin(), broadcast.end());
            return out;
        }
        case 537:
            // Recorded before the sub-command is checked, so giftRequests also shows the ones that
            // get no answer.
            if (m_records == Records::Kept) {
                m_giftAsks.push_back(frame.subcmd);
            }
            if (frame.subcmd == 1) {
                return reply(giftList());
            }
            if (frame.subcmd == 2 || frame.subcmd == 4) {
                return reply(giftDescriptions(frame.payload, frame.subcmd == 4));
            }
            return std::nullopt;
        case 512:
            // The explicit optional is needed because Bytes and nullopt have no common type for
            // the conditional.
            return frame.subcmd == 2 ? std::optional<Bytes>(reply(videoState())) : std::nullopt;
        case 409:
            return frame.subcmd == 3 ? std::optional<Bytes>(reply(presenter())) : std::nullopt;
        case 386:
            // Other sub-commands of 386, such as a state query 386/1, go on to the next responder.
            return frame.subcmd == 33 ? std::optional<Bytes>(reply(legacyVideoState())) : std::nullopt;
        default:
            return std::nullopt;
    }
}

Bytes RoomMediaModel::giftList() const {
    MediaWriter out;
    // A 12-byte head, then 12 bytes per gift, so two gifts make 36 bytes. Gifts not on display are
    // listed too, with a 0 in their second field.
    out.u32(0).u32(m_subRoomId).u32(static_cast<std::uint32_t>(m_gifts.size()));
    for (const auto& gift : m_gifts) {
        out.u32(gift.id).u32(gift.display ? 1 : 0).u32(gift.stamp);
    }
    return out.out;
}

// The extended form has four more bytes before the count. Unknown ids are skipped, an id asked for
// twice is described twice, and the reply's count is that of the gifts found, not of the ids asked
// for.
Bytes RoomMediaModel::giftDescriptions(const Bytes& request, bool extended) const {
    const std::size_t countAt = extended ? 4 : 0;
    const std::uint32_t count = bigEndianAt(request, countAt);
    std::vector<const Gift*> asked;
    // The bound is the end of the i-th id, so an overstated count is cut to what was sent: a plain
    // request of 12 bytes claiming 5 ids yields two, as the third would need 16 bytes.
    for (std::uint32_t i = 0; i < count && countAt + 8 + 4 * i <= request.size(); ++i) {
        const std::uint32_t id = bigEndianAt(request, countAt + 4 + 4 * i);
        for (const auto& gift : m_gifts) {
            if (gift.id == id) {
                // Pointers into m_gifts stay valid because the caller's lock keeps setGifts out
                // until the reply is built.
                asked.push_back(&gift);
            }
        }
    }
    MediaWriter out;
    out.u32(0);
    if (extended) {
        out.u32(0);
    }
    out.u32(static_cast<std::uint32_t>(asked.size()));
    for (const Gift* gift : asked) {
        out.u32(gift->id).text8(gift->name).u32(gift->price).u32(gift->defaultNum);
        // The cast keeps the bit pattern, so a priority of -1 goes out as FF FF FF FF.
        out.u32(static_cast<std::uint32_t>(gift->priority)).u32(gift->stamp);
        // Only the plain form carries the small icon; the big one is in both.
        if (!extended) {
            out.text8(gift->smallIcon);
        }
        out.text8(gift->bigIcon);
    }
    return out.out;
}

Bytes RoomMediaModel::videoState() const {
    videomgrsvr_protos::VideoProcessProto proto;
    proto.set_subcmd(2);
    auto* info = proto.mutable_msggetroomvideoinfores();
    info->set_whiteroomflag(0);
    // Without an anchor the message is still sent, with an empty list of playing videos.
    if (m_anchor) {
        auto* live = info->add_videoplayinginfos();
        live->set_videochanel(0);
        live->set_gender(1);
        live->set_logotimestamp(0);
        // The nickname's UTF-16LE bytes are copied unchanged, zero bytes included, as the string
        // is built from a range.
        live->set_nick(std::string(m_anchor->nickUtf16le.begin(), m_anchor->nickUtf16le.end()));
        live->set_nowtime(0);
        live->set_gameid(0);
        live->set_uin(m_anchor->uin);
        for (std::uint32_t id : m_anchor->videoIds) {
            auto* res = live->add_videoreslist();
            res->set_videoid(id);
            res->set_width(640);
            res->set_height(360);
            res->set_bitrate(600);
        }
    }
    return bytesOf(proto.SerializeAsString());
}

Bytes RoomMediaModel::presenter() const {
    game_presenter_protos::GamePresenterListProto proto;
    proto.set_subcmd(3);
    auto* res = proto.mutable_presenterlist_res();
    // Result 0 comes with the host entry; result 1 means no presenter, and the entry is left
    // unset.
    res->set_result(m_presenterUin != 0 ? 0 : 1);
    if (m_presenterUin != 0) {
        res->mutable_host_list()->set_uin(m_presenterUin);
        res->mutable_host_list()->set_nick_name(m_presenterName);
    }
    return bytesOf(proto.SerializeAsString());
}

Bytes RoomMediaModel::legacyVideoState() const {
    if (!m_anchor) {
        return {0x01};
    }
    // Built first because its size goes before it in a single byte, which limits the nickname to
    // 251 bytes. A nickname of 4 bytes makes a record of 8 and a payload of 15.
    MediaWriter record;
    record.u8(1)
        .u8(4)
        .u16(static_cast<std::uint32_t>(m_anchor->nickUtf16le.size()))
        .raw(m_anchor->nickUtf16le);
    MediaWriter out;
    out.u8(0).u32(m_anchor->uin).u8(0).u8(static_cast<std::uint32_t>(record.out.size())).raw(record.out);
    return out.out;
}

std::vector<Bytes> RoomMediaModel::chatLines() const {
    std::lock_guard lock(m_mutex);
    return m_chatLines;
}

std::vector<std::uint8_t> RoomMediaModel::giftRequests() const {
    std::lock_guard lock(m_mutex);
    return m_giftAsks;
}

}  // namespace peers
