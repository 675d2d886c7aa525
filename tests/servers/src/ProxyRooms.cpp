/*
 * Answers the room requests of signed-in clients and pushes the resulting changes to the other
 * members. The constructor turns the World's rooms into one model per main room plus media per
 * sub-room. After that, each connection has a link saying which uin it carries and where that uin
 * is, and a session per uin outlives the link. A sign-in must create the link before a join or a
 * resume can use it. answer() handles joins first, then requests that need no room, then those of
 * members, and passes what is left to the models. Delayed join answers wait in a queue until
 * answerHeldBackJoins() is called.
 */
#include "ProxyRooms.h"

#include "RequestChecks.h"

#include <algorithm>
#include <ctime>

#include "login/Md5.h"
#include "pb/PbSerialize.h"
#include "pb/game_presenter.pb.h"
#include "pb/rvxproxy.pb.h"
#include "platform/Zlib.h"
#include "servers/Ticket.h"

namespace servers {

namespace {

using Bytes = std::vector<std::uint8_t>;
using peers::ChannelPeer;
using peers::RoomMediaModel;
using peers::RoomModel;

constexpr std::uint16_t kRoomsRoomListCommand = 12545;
constexpr std::uint8_t kRoomsJoinSubcommand = 3;
constexpr std::uint16_t kRoomsExitCommand = 385;
constexpr std::uint8_t kRoomsExitSubcommand = 3;
// Pushes to members go out under this command, and the subcommand tells them apart: 2 and 3 for
// members entering and leaving, 16 and 17 for the mic order, 32 for chat lines.
constexpr std::uint16_t kRoomsBroadcastCommand = 390;
// The proxy's own broadcast to a client: a later login of its account ends this session.
constexpr std::uint16_t kKickOffCommand = 0x3102;
constexpr std::uint8_t kKickOffSubcommand = 1;
constexpr std::uint8_t kRoomsMemberEnteredSubcommand = 2;
constexpr std::uint8_t kRoomsMemberLeftSubcommand = 3;
constexpr std::uint8_t kRoomsChatLinesSubcommand = 32;
constexpr std::uint16_t kRoomsChatCommand = 389;
constexpr std::uint16_t kRoomsVideoAddressCommand = 384;
constexpr std::uint8_t kRoomsVideoAddressSubcommand = 26;
constexpr std::uint16_t kRoomsAudioConfigCommand = 392;
constexpr std::uint8_t kRoomsGlobalAudioSubcommand = 3;
constexpr std::uint8_t kRoomsRoomAudioSubcommand = 7;
constexpr std::uint16_t kRoomsPresentCommand = 535;
constexpr std::uint8_t kRoomsChargeGiftSubcommand = 8;
constexpr std::uint16_t kRoomsRoomInfoCommand = 381;
constexpr std::uint8_t kRoomsRoomPropertiesSubcommand = 1;
constexpr std::uint8_t kRoomsTopologySubcommand = 14;
constexpr std::uint8_t kRoomsAdminRightsSubcommand = 7;
constexpr std::uint8_t kRoomsMemberDetailsSubcommand = 19;
// A topology page whose room list goes as it is (0 would be zipped, 1 an error).
constexpr std::uint8_t kTopologyPlainStatus = 2;
// The four properties topology() writes for each room. It writes the number 4 in front of them, so
// a further property needs that number raised as well.
constexpr std::uint8_t kTopologyFlagProperty = 10;
constexpr std::uint8_t kTopologyNameProperty = 13;
constexpr std::uint8_t kTopologyParentProperty = 102;
constexpr std::uint8_t kTopologyOrderProperty = 103;
// The server's refusal of a wrong sub-room password, word for word: clients match it whole.
constexpr const char* kWrongPasswordText = "进入房间失败，您输入的密码错误";
// The lowest user type that enters a locked sub-room without its password.
constexpr std::uint8_t kLockFreeUserType = 3;
constexpr std::uint16_t kRoomsBalanceCommand = 541;
// Free flowers: 4 gives them, 5 asks the time counted towards them.
constexpr std::uint16_t kRoomsFreeGiftCommand = 540;
constexpr std::uint8_t kRoomsFreeGiftGiveSubcommand = 4;
constexpr std::uint8_t kRoomsFreeGiftTimeSubcommand = 5;
constexpr std::uint16_t kRoomsStateCommand = 386;
constexpr std::uint16_t kRoomsMemberCommand = 387;
constexpr std::uint8_t kRoomsPresenceSubcommand = 13;
constexpr std::uint16_t kRoomsPresenterCommand = 409;
constexpr std::uint16_t kRoomsMicCommand = 391;
constexpr std::uint8_t kRoomsMicJoinSubcommand = 1;
constexpr std::uint8_t kRoomsMicLeaveSubcommand = 2;
// A member took a place in the mic order, or left it.
constexpr std::uint8_t kRoomsMicJoinedSubcommand = 16;
constexpr std::uint8_t kRoomsMicLeftSubcommand = 17;
// Item ids inside the entry that the mic order's join broadcast carries.
constexpr std::uint8_t kMicItemName = 1;
constexpr std::uint8_t kMicItemSex = 4;
constexpr std::uint16_t kRoomsHeartsCommand = 394;
constexpr std::uint16_t kRoomsGiftListCommand = 537;
constexpr std::uint8_t kRoomsBalanceSubcommand = 10;
// The version of the audio documents the suite hands out.
constexpr std::uint32_t kRoomsAudioVersion = 1001;
// The room state item of the speaking mode.
constexpr std::uint8_t kRoomsStateMicMode = 30;
// 127.0.0.1 with its first octet in the lowest byte, as the voice address lists carry it.
constexpr std::uint32_t kRoomsLoopbackLowFirst = 0x0100007F;

// Builds payloads in network byte order. Each call appends and returns the writer, so a whole
// record reads as one chain in the order of its fields.
struct RoomWriter {
    Bytes out;
    // Keeps the low eight bits of its argument, which is what lets u16 and u32 pass shifted values
    // without masking them.
    RoomWriter& u8(std::uint32_t v) {
        out.push_back(static_cast<std::uint8_t>(v));
        return *this;
    }
    // High byte first: 300 is 0x012C, so u8(1) and then u8(0x2C) are written.
    RoomWriter& u16(std::uint32_t v) { return u8(v >> 8).u8(v); }
    RoomWriter& u32(std::uint32_t v) { return u16(v >> 16).u16(v); }
    // Appends with no length in front; where the format wants one, the caller writes it first.
    RoomWriter& raw(const Bytes& bytes) {
        out.insert(out.end(), bytes.begin(), bytes.end());
        return *this;
    }
    // The length byte holds at most 255 while every byte of the text is appended, so the caller
    // has to keep the text within that. The length counts bytes, not characters.
    RoomWriter& text8(const std::string& text) {
        u8(static_cast<std::uint32_t>(text.size()));
        out.insert(out.end(), text.begin(), text.end());
        return *this;
    }
    // Same as text8 with a two-byte length, so the text may have up to 65535 bytes.
    RoomWriter& text16(const std::string& text) {
        u16(static_cast<std::uint32_t>(text.size()));
        out.insert(out.end(), text.begin(), text.end());
        return *this;
    }
};

// Reads a big-endian u32, so 00 00 01 2C gives 300. A field that does not fit in the payload reads
// as 0, which callers cannot tell from a 0 that was sent; where the difference matters they test
// the size themselves.
std::uint32_t roomU32At(const Bytes& in, std::size_t at) {
    if (in.size() < at + 4) {
        return 0;
    }
    return static_cast<std::uint32_t>(in[at]) << 24 | static_cast<std::uint32_t>(in[at + 1]) << 16 |
           static_cast<std::uint32_t>(in[at + 2]) << 8 | in[at + 3];
}

// UTF-8 to UTF-16 little-endian, as the video records carry nicknames; a broken sequence becomes
// U+FFFD.
Bytes utf16leOf(const std::string& text) {
    Bytes out;
    // Low byte first, the opposite of RoomWriter's order.
    const auto unit = [&](std::uint32_t u) {
        out.push_back(static_cast<std::uint8_t>(u));
        out.push_back(static_cast<std::uint8_t>(u >> 8));
    };
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // The number of continuation bytes the lead byte announces, or -1 for a byte that cannot
        // start a sequence, such as a stray continuation byte.
        const int extra = lead < 0x80         ? 0
                          : (lead >> 5) == 6  ? 1
                          : (lead >> 4) == 14 ? 2
                          : (lead >> 3) == 30 ? 3
                                              : -1;
        // The payload bits of the lead byte: all of an ASCII byte, five, four or three bits for
        // the longer forms. The value for -1 is of no use and is dropped below, since good is then
        // false.
        std::uint32_t code = extra == 0   ? lead
                             : extra == 1 ? (lead & 0x1F)
                             : extra == 2 ? (lead & 0x0F)
                                          : (lead & 7);
        // The last continuation byte must lie inside the text. With C3 A9 at the end, 0 + 1 < 2
        // holds; with C3 alone, 1 < 1 fails and the byte counts as broken. The test of extra comes
        // first so that -1 is not used as an offset.
        bool good = extra >= 0 && i + static_cast<std::size_t>(extra) < text.size() + (extra == 0 ? 1 : 0);
        for (int k = 1; good && k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
            good = (next & 0xC0) == 0x80;
            // Each continuation byte adds six bits: C3 A9 gives 3, then 3 << 6 | 0x29 = 0xE9.
            code = code << 6 | (next & 0x3F);
        }
        if (!good) {
            unit(0xFFFD);
            // Moves on by one byte, not by the announced length, so a valid character right after
            // a broken lead byte is kept. A cut E2 82 at the end therefore gives two U+FFFD, one
            // per byte.
            ++i;
            continue;
        }
        i += static_cast<std::size_t>(extra) + 1;
        if (code >= 0x10000) {
            // Code points past U+FFFF need a surrogate pair. For U+1F600 the rest is 0xF600: its
            // upper bits give 0xD83D, its lower ten give 0xDE00, written as 3D D8 00 DE.
            code -= 0x10000;
            unit(0xD800 | (code >> 10));
            unit(0xDC00 | (code & 0x3FF));
        } else {
            unit(code);
        }
    }
    return out;
}

// The protobuf setters for byte fields take a std::string; zero bytes survive because the range
// sets the length.
std::string roomBytesText(const Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

}  // namespace

// Writes the audio document: sample rate, channels, codec and bit rate come from the World, the
// rest is fixed. audioDocument() compresses the result and sends both its plain and its packed
// size.
std::string audioConfigXml(const WorldAudio& audio) {
    const auto param = [](const char* type, std::uint32_t value) {
        return std::string("    <param type=\"") + type + "\" value=\"" + std::to_string(value) + "\"/>\n";
    };
    std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<AudioConfig>\n";
    xml += "  <config type=\"AudioQuality\" id=\"1\">\n";
    xml += param("SampleRate", audio.sampleRate);
    xml += param("Channels", audio.channels);
    xml += param("CodecType", audio.codec);
    xml += param("AutoCodec", 0);
    xml += param("BitRate", audio.bitrate);
    xml += param("AutoBitRate", 0);
    xml += "  </config>\n  <config type=\"JBQuality\" id=\"1\">\n";
    xml += param("JitterDelayDefault", 60);
    xml += "  </config>\n  <config type=\"AudioSwitch\" RoomType=\"0\">\n";
    xml += param("CanViewAGC", 1);
    xml += param("CanUseAEC", 1);
    xml += param("EnableAGC", 1);
    xml += param("EnableNS", 1);
    xml += param("EnableFEC", 0);
    xml += "  </config>\n";
    // Every type listed here points to the AudioQuality and JBQuality configs by their id 1, so
    // changing an id above means changing it in these lines too.
    for (const char* type : {"MicOrderAdmin", "MicOrderFree", "FullQuality"}) {
        xml += std::string("  <relate AudioQualityVal=\"1\" JBQualityVal=\"1\" type=\"") + type + "\"/>\n";
    }
    xml += "</AudioConfig>\n";
    return xml;
}

// Builds all models once from the World. Rooms are not added later, which is why other methods may
// look up a link's room with at().
ProxyRooms::ProxyRooms(Suite& suite, ProxySessions& sessions, std::function<void()> save)
    : m_suite(suite), m_sessions(sessions), m_save(std::move(save)) {
    const World& world = suite.world();
    for (const WorldRoom& room : world.rooms) {
        // A room without a parent is its own main room; a sub-room is filed under its parent.
        const std::uint32_t mainId = room.parent != 0 ? room.parent : room.id;
        MainRoom& main = m_rooms[mainId];
        // Whichever of a main room's family comes first in the World creates the model, so the
        // order of main rooms and sub-rooms in the list does not matter.
        if (!main.model) {
            main.model = std::make_unique<RoomModel>(mainId, peers::Records::Counted);
        }
        // The main room is added as a sub-room of itself too, since users can be in it directly.
        // Main room 100 with child 101 gives model 100 with sub-rooms 100 and 101.
        RoomModel::SubRoom sub;
        sub.id = room.id;
        sub.state[kRoomsStateMicMode] = Bytes{room.micMode};
        main.model->addSubRoom(std::move(sub));

        auto media = std::make_unique<RoomMediaModel>(room.id, peers::Records::Counted);
        // A room's parent has to be a room of the World itself, because missing gifts and a
        // missing anchor are taken from it through this pointer.
        const WorldRoom* mainRoom = world.room(mainId);
        // A sub-room with no gift list of its own takes the main room's.
        const auto& giftIds = !room.gifts.empty() ? room.gifts : mainRoom->gifts;
        std::vector<RoomMediaModel::Gift> gifts;
        for (const WorldGift& gift : world.gifts) {
            // When the main room's list is empty as well, nothing is filtered and all the World's
            // gifts are offered. With the list {2, 5}, only those two pass, in the World's order
            // rather than the list's.
            if (!giftIds.empty() && std::find(giftIds.begin(), giftIds.end(), gift.id) == giftIds.end()) {
                continue;
            }
            RoomMediaModel::Gift entry;
            entry.id = gift.id;
            entry.name = gift.name;
            entry.price = gift.price;
            entry.stamp = 1;
            entry.smallIcon = "gift_" + std::to_string(gift.id) + "_small.png";
            entry.bigIcon = "gift_" + std::to_string(gift.id) + "_big.png";
            gifts.push_back(std::move(entry));
        }
        media->setGifts(std::move(gifts));
        // An anchor of 0 means none is set for this room, so the main room's anchor applies.
        const std::uint32_t anchor = room.anchor != 0 ? room.anchor : mainRoom->anchor;
        // An anchor without an account leaves the media with neither an anchor nor a presenter.
        if (const WorldAccount* account = world.account(anchor); account != nullptr) {
            // The anchor's one stream is named by its uin.
            media->setAnchor(RoomMediaModel::Anchor{anchor, utf16leOf(account->nickname), {anchor}});
            // The presenter takes the nickname in UTF-8 as it stands, unlike the anchor's record
            // above.
            media->setPresenter(anchor, account->nickname);
        }
        // Keyed by the sub-room's id, as answer() finds the media through the link's sub-room.
        main.media[room.id] = std::move(media);
    }
}

ProxyRooms::~ProxyRooms() = default;

// Tells whether a broken rule must be answered with a refusal, and logs it if so. Outside strict
// mode a broken rule has no effect and is not logged. The caller builds the refusal, since its
// form depends on the command.
bool ProxyRooms::refuses(const Frame& frame, const std::optional<std::string>& broken) {
    if (!m_suite.strict() || !broken) {
        return false;
    }
    m_suite.log().refused("proxy", std::to_string(frame.command) + "/" + std::to_string(frame.subcmd),
                          *broken);
    return true;
}

// The World gives the starting balance, copied here on first use; present() then lowers the copy,
// so the World's own number stays as it was. A uin without an account starts at 0, and that is
// remembered too.
std::uint32_t ProxyRooms::balanceOf(std::uint32_t uin) {
    const auto it = m_balances.find(uin);
    if (it != m_balances.end()) {
        return it->second;
    }
    const WorldAccount* account = m_suite.world().account(uin);
    return m_balances[uin] = account != nullptr ? account->balance : 0;
}

// Binds the uin to the connection, in no room yet. It has to run before enter(), join or any
// request that looks at the link. Older links of the uin leave their rooms on the way, so the
// other members hear of it.
void ProxyRooms::signedIn(ChannelPeer& peer, std::size_t connection, std::uint32_t uin) {
    // A user signs in once: an earlier link of the same uin is gone.
    for (auto it = m_links.begin(); it != m_links.end();) {
        if (it->second.uin == uin && it->first != connection) {
            // leave() finds the room through the link, so it comes before the erase. It changes
            // the link's fields but adds or removes no link, which keeps the iterator valid.
            leave(peer, it->first);
            it = m_links.erase(it);
        } else {
            ++it;
        }
    }
    // The connection itself may have been in a room, perhaps under another uin; it leaves while
    // the old link still says who and where.
    leave(peer, connection);
    m_links[connection] = Link{uin, 0, 0, 0};
}

// Tells the uin's other connections that a newer login replaces them. It must run before
// signedIn() for the same uin, which erases those links and would leave nobody to tell. The links
// themselves are not touched here.
void ProxyRooms::kickOlder(ChannelPeer& peer, std::size_t connection, std::uint32_t uin) {
    for (const auto& [other, link] : m_links) {
        if (link.uin != uin || other == connection) {
            continue;
        }
        phonesvr_protos::SLoginKickOffInform inform;
        inform.set_uin(uin);
        Bytes bytes;
        (void)pb::serialize(inform, bytes);
        // The push names the older connection, not the new one, and a failed push is only noted in
        // the log; the loop goes on with the next link.
        const bool pushed = peer.pushProxyFrame(other, kKickOffCommand, kKickOffSubcommand, bytes, uin);
        LogExchange line;
        line.role = "proxy";
        line.connection = other;
        line.direction = "out";
        line.command = std::to_string(kKickOffCommand) + "/" + std::to_string(kKickOffSubcommand);
        line.uin = uin;
        line.length = bytes.size();
        line.summary = pushed ? "kick-off inform" : "kick-off inform not delivered: connection gone";
        m_suite.log().exchange(line);
    }
}

// Puts a returning client back where its session says it was. The sign-in comes first because
// enter() takes the uin from the link it creates.
void ProxyRooms::resumed(ChannelPeer& peer, std::size_t connection, std::uint32_t uin) {
    signedIn(peer, connection, uin);
    const auto session = m_sessions.find(uin);
    // Room 0 in a session means the user had left. The room must also still have a model, since
    // enter() looks it up with at(), which throws for an unknown id. If either test fails, the
    // user is signed in but in no room.
    if (session != m_sessions.end() && session->second.room != 0 &&
        m_rooms.count(session->second.room) != 0) {
        enter(peer, connection, session->second.room, session->second.subRoom, session->second.userType);
    }
}

// Takes the member out of his room before the link goes, since the link is what names the room.
void ProxyRooms::closed(ChannelPeer& peer, std::size_t connection) {
    // The session stays: the client may come back on a new connection and confirm it.
    leave(peer, connection);
    m_links.erase(connection);
}

// Sends the join answers whose delay has run out. Something has to call it repeatedly, as nothing
// here wakes up on its own.
void ProxyRooms::answerHeldBackJoins(ChannelPeer& peer) {
    std::vector<HeldBackAnswer> due;
    {
        // The lock covers only the move out of the queue; pushing and logging happen after it is
        // released, so they do not hold up whoever adds an answer.
        const std::lock_guard lock(m_heldBackMutex);
        // Only the front is looked at, so answers go out in the order they were queued. An answer
        // with a shorter delay waits behind an earlier one that is not due yet.
        while (!m_heldBack.empty() && m_heldBack.front().due <= m_suite.now()) {
            due.push_back(std::move(m_heldBack.front()));
            m_heldBack.pop_front();
        }
    }
    for (const auto& held : due) {
        // The held payload goes out under the join's own command and subcommand. The user has been
        // in the room since the join was handled, so a lost push does not undo the entry.
        const bool pushed = peer.pushProxyFrame(held.connection, kRoomsRoomListCommand, kRoomsJoinSubcommand,
                                                held.payload, held.uin);
        LogExchange line;
        line.role = "proxy";
        line.connection = held.connection;
        line.direction = "out";
        line.command = std::to_string(kRoomsRoomListCommand) + "/" + std::to_string(kRoomsJoinSubcommand);
        line.uin = held.uin;
        line.length = held.payload.size();
        line.summary = pushed ? held.summary : held.summary + ", not delivered: connection gone";
        m_suite.log().exchange(line);
    }
}

// Adds the link's user to the model and tells the whole main room. The link must exist with its
// uin set, the room must have a model, and a user who is in another room has to leave it first,
// since the link's room fields are overwritten here.
void ProxyRooms::enter(ChannelPeer& peer, std::size_t connection, std::uint32_t room, std::uint32_t subRoom,
                       std::uint8_t userType) {
    Link& link = m_links[connection];
    const WorldAccount* account = m_suite.world().account(link.uin);
    RoomModel::Member member;
    member.uin = link.uin;
    member.userType = userType;
    // A uin without an account is shown by its number.
    member.nickname = account != nullptr ? account->nickname : std::to_string(link.uin);
    member.sex = account != nullptr ? account->sex : 0;
    MainRoom& main = m_rooms.at(room);
    // When the model does not take the member, the link's room stays as it was and nobody is told.
    if (!main.model->addMember(subRoom, member)) {
        return;
    }
    // Set before the broadcast, which picks its receivers by these fields; so the entering member
    // receives his own entry too. The count sent along already includes him.
    link.room = room;
    link.subRoom = subRoom;
    link.userType = userType;
    broadcast(peer, room, std::nullopt, kRoomsMemberEnteredSubcommand,
              RoomModel::memberJoined(subRoom, member, main.model->memberCount()));
}

// Takes the link's user out of the mic order and the room, in that order, and tells those who
// stay. It does nothing for an unknown connection or one in no room, so callers need not test
// first. The session is left alone; only an explicit exit clears it.
void ProxyRooms::leave(ChannelPeer& peer, std::size_t connection) {
    const auto it = m_links.find(connection);
    if (it == m_links.end() || it->second.room == 0) {
        return;
    }
    Link& link = it->second;
    // Kept in locals because the link is cleared before they are used.
    const std::uint32_t room = link.room;
    const std::uint32_t subRoom = link.subRoom;
    // Cleared before the broadcasts so that the leaver is not among their receivers.
    link.room = 0;
    link.subRoom = 0;
    MainRoom& main = m_rooms.at(room);
    // Comes while the user is still a member of the model, so the sub-room hears that he left the
    // queue before it hears that he left the room.
    leaveMicOrder(peer, room, subRoom, link.uin);
    // Told only if the model really had the member; the count sent is the one after the removal.
    if (main.model->removeMember(subRoom, link.uin)) {
        broadcast(peer, room, std::nullopt, kRoomsMemberLeftSubcommand,
                  RoomModel::memberLeft(subRoom, link.uin, main.model->memberCount()));
    }
}

// Logs one push of broadcast(). A subcommand not named in the chain is logged as a chat line, so a
// new kind of broadcast needs its own text here.
void ProxyRooms::logPush(std::size_t connection, std::uint32_t uin, std::uint8_t subcmd, std::size_t length,
                         bool pushed) {
    LogExchange line;
    line.role = "proxy";
    line.connection = connection;
    line.direction = "out";
    line.command = std::to_string(kRoomsBroadcastCommand) + "/" + std::to_string(subcmd);
    line.uin = uin;
    line.length = length;
    line.summary = subcmd == kRoomsMemberEnteredSubcommand ? "broadcast: member entered"
                   : subcmd == kRoomsMemberLeftSubcommand  ? "broadcast: member left"
                   : subcmd == kRoomsMicJoinedSubcommand   ? "broadcast: mic order joined"
                   : subcmd == kRoomsMicLeftSubcommand     ? "broadcast: mic order left"
                                                           : "broadcast: chat line";
    if (!pushed) {
        line.summary += " (connection gone)";
    }
    m_suite.log().exchange(line);
}

// Pushes to every link in the main room, or only to those in one sub-room when it is given:
// entries and exits go to the whole room, mic order changes to the sub-room. A failed push is
// logged as such and neither stops the others nor removes the link.
void ProxyRooms::broadcast(ChannelPeer& peer, std::uint32_t room, std::optional<std::uint32_t> subRoom,
                           std::uint8_t subcmd, const Bytes& payload) {
    for (const auto& [connection, link] : m_links) {
        if (link.room == room && (!subRoom || link.subRoom == *subRoom)) {
            logPush(connection, link.uin, subcmd, payload.size(),
                    peer.pushProxyFrame(connection, kRoomsBroadcastCommand, subcmd, payload, link.uin));
        }
    }
}

// Picks the handler for a request. An empty result means that the request was not handled here;
// Silence means that it was, but has no reply. The order of the tests matters: what may come from
// outside a room stands above the inRoom test, and the models are asked last.
std::optional<ProxyRooms::Answer> ProxyRooms::answer(ChannelPeer& peer, const Frame& frame,
                                                     std::string& summary, std::string& outSummary) {
    // Without a deciphered payload there is nothing to read the fields from.
    if (!frame.deciphered) {
        return std::nullopt;
    }
    const auto reply = [&](const Bytes& payload) {
        return Answer{ChannelPeer::Action::Reply,
                      peer.proxyReply(frame.command, frame.subcmd, payload, true, frame.uin)};
    };
    // Joins go ahead of the general check because the user may be in no room yet, and join() makes
    // its own checks.
    if (frame.command == kRoomsRoomListCommand && frame.subcmd == kRoomsJoinSubcommand) {
        return join(peer, frame, summary, outSummary);
    }
    const auto whereAt = m_links.find(frame.connection);
    // A copy, all zeros when the connection has no link or its link belongs to another uin. The
    // check then sees a user in no room instead of somebody else's place.
    const Link where =
        whereAt != m_links.end() && whereAt->second.uin == frame.uin ? whereAt->second : Link{};
    // In strict mode this stops a request that breaks its rules before any handler changes state.
    if (refuses(frame,
                checkRoomRequest({frame.command, frame.subcmd, frame.payload, frame.extra, frame.uin,
                                  where.room, where.subRoom, where.userType, &m_suite.world().secret}))) {
        summary = "room request";
        return refusedRoomRequest(peer, frame, outSummary);
    }
    if (frame.command == kRoomsAudioConfigCommand &&
        (frame.subcmd == kRoomsGlobalAudioSubcommand || frame.subcmd == kRoomsRoomAudioSubcommand)) {
        summary =
            frame.subcmd == kRoomsGlobalAudioSubcommand ? "global audio document" : "room audio document";
        return audioDocument(peer, frame, outSummary);
    }
    if (frame.command == kRoomsRoomInfoCommand && frame.subcmd == kRoomsRoomPropertiesSubcommand) {
        summary = "room properties of " + std::to_string(roomU32At(frame.payload, 0));
        // A second check, of the payload's own layout, with an error form that carries a cause.
        if (refuses(frame, checkRoomProperties(frame.payload))) {
            outSummary = "room properties refused 1";
            return reply(RoomWriter().u8(1).text8("bad request").out);
        }
        return reply(roomProperties(frame.payload, outSummary));
    }
    if (frame.command == kRoomsRoomInfoCommand && frame.subcmd == kRoomsTopologySubcommand) {
        // The main room's id stands behind eight other bytes of the request.
        const std::uint32_t mainId = roomU32At(frame.payload, 8);
        summary = "topology of " + std::to_string(mainId);
        return reply(topology(mainId, outSummary));
    }
    if (frame.command == kRoomsRoomInfoCommand && frame.subcmd == kRoomsAdminRightsSubcommand) {
        summary = "admin rights in " + std::to_string(roomU32At(frame.payload, 0));
        if (refuses(frame, checkAdminRights(frame.payload))) {
            outSummary = "admin rights refused 1";
            return reply(RoomWriter().u8(1).text8("bad request").out);
        }
        return reply(adminRights(frame.uin, frame.payload, outSummary));
    }
    if (frame.command == kRoomsRoomInfoCommand && frame.subcmd == kRoomsMemberDetailsSubcommand) {
        summary = "member details in " + std::to_string(roomU32At(frame.payload, 0));
        if (refuses(frame, checkMemberDetails(frame.payload))) {
            // A non-zero result alone: the client drops the reply.
            outSummary = "member details refused 1";
            return reply(RoomWriter().u32(1).out);
        }
        return reply(memberDetails(frame.payload, outSummary));
    }
    if (frame.command == kRoomsBalanceCommand && frame.subcmd == kRoomsBalanceSubcommand) {
        summary = "balance";
        const std::uint32_t balance = balanceOf(frame.uin);
        outSummary = "balance " + std::to_string(balance);
        // The balance is the third number, after two zeros.
        return reply(RoomWriter().u32(0).u32(0).u32(balance).out);
    }
    // Looked up for the handlers below, which need the link itself and not the copy made above. A
    // link of another uin counts as being in no room.
    const auto linkIt = m_links.find(frame.connection);
    const bool inRoom =
        linkIt != m_links.end() && linkIt->second.uin == frame.uin && linkIt->second.room != 0;
    // An exit of a link in no room (a second exit, or one after a restart that lost the session)
    // leaves nothing, and an exit has no reply either way.
    if (!inRoom && frame.command == kRoomsExitCommand && frame.subcmd == kRoomsExitSubcommand) {
        summary = "leave room " + std::to_string(roomU32At(frame.payload, 0)) + ": not in a room";
        outSummary = "left";
        return Answer{ChannelPeer::Action::Silence, {}};
    }
    // Everything below may rely on the link being valid and its room having a model.
    if (!inRoom) {
        return std::nullopt;
    }
    // Every viewer has been in the room as long as the world says; the flowers are always taken.
    if (frame.command == kRoomsFreeGiftCommand && frame.subcmd == kRoomsFreeGiftTimeSubcommand) {
        const std::uint32_t seconds = m_suite.world().video.freeGiftSeconds;
        summary = "free flower time of " + std::to_string(roomU32At(frame.payload, 4));
        outSummary = "free flower time " + std::to_string(seconds);
        // Bytes 0 to 7 of the request come back as two numbers, followed by the World's time.
        return reply(RoomWriter()
                         .u32(0)
                         .u32(roomU32At(frame.payload, 0))
                         .u32(roomU32At(frame.payload, 4))
                         .u32(seconds)
                         .u32(0)
                         .out);
    }
    if (frame.command == kRoomsFreeGiftCommand && frame.subcmd == kRoomsFreeGiftGiveSubcommand) {
        summary = "free flowers to " + std::to_string(roomU32At(frame.payload, 0)) + " count " +
                  std::to_string(roomU32At(frame.payload, 12));
        outSummary = "free flowers 0";
        // No balance is charged: free flowers bypass present() and its bookkeeping.
        return reply(RoomWriter().u32(0).out);
    }
    const Link& link = linkIt->second;
    MainRoom& main = m_rooms.at(link.room);
    // An exit clears the session as well as the link, unlike a lost connection. leave() runs first
    // because it needs the link's room.
    if (frame.command == kRoomsExitCommand && frame.subcmd == kRoomsExitSubcommand) {
        summary = "leave room " + std::to_string(link.room);
        leave(peer, frame.connection);
        // An empty session has room 0, so a later resume does not bring the user back. Saving
        // comes after it, so that the exit is what gets stored.
        m_sessions[frame.uin] = ProxySession{};
        m_save();
        outSummary = "left";
        return Answer{ChannelPeer::Action::Silence, {}};
    }
    if (frame.command == kRoomsChatCommand && frame.subcmd == 1) {
        summary = "chat line len=" + std::to_string(frame.extra.size());
        return chat(peer, frame, link, outSummary);
    }
    if (frame.command == kRoomsPresentCommand && frame.subcmd == kRoomsChargeGiftSubcommand) {
        summary = "gift";
        return present(peer, frame, outSummary);
    }
    if (frame.command == kRoomsVideoAddressCommand && frame.subcmd == kRoomsVideoAddressSubcommand) {
        summary = "video address";
        return videoAddress(peer, frame, link, outSummary);
    }
    if (frame.command == kRoomsMicCommand &&
        (frame.subcmd == kRoomsMicJoinSubcommand || frame.subcmd == kRoomsMicLeaveSubcommand)) {
        return micOrder(peer, frame, link, summary, outSummary);
    }
    summary = "room request";
    // The main room's model is asked first and gives a bare payload, which still has to be framed
    // as a reply.
    if (auto payload = main.model->answer(frame.command, frame.subcmd, frame.uin, frame.payload)) {
        outSummary = "room reply len=" + std::to_string(payload->size());
        return reply(*payload);
    }
    const auto media = main.media.find(link.subRoom);
    if (media != main.media.end()) {
        // The sub-room's media is asked next. Unlike the model it gets the peer and the frame and
        // returns the finished reply bytes, so these are not framed again.
        if (auto bytes = media->second->answer(peer, frame)) {
            outSummary = "room reply";
            return Answer{ChannelPeer::Action::Reply, std::move(*bytes)};
        }
    }
    // Tested only after the model and the media were offered the report. One that neither of them
    // answered ends here in silence instead of counting as unhandled.
    if (frame.command == kRoomsMemberCommand && frame.subcmd == kRoomsPresenceSubcommand) {
        summary = "presence report";
        return Answer{ChannelPeer::Action::Silence, {}};
    }
    return std::nullopt;
}

namespace {

// Returns a copy, so micOrder() can compare the queue before and after a change. An unknown
// sub-room has an empty queue.
std::vector<RoomModel::MicEntry> micOrderOf(const RoomModel& model, std::uint32_t subRoom) {
    const auto room = model.subRoom(subRoom);
    return room ? room->micOrder : std::vector<RoomModel::MicEntry>{};
}

bool queued(const std::vector<RoomModel::MicEntry>& order, std::uint32_t uin) {
    return std::any_of(order.begin(), order.end(),
                       [&](const RoomModel::MicEntry& e) { return e.uin == uin; });
}

}  // namespace

// The model answers the member's own join or leave; everyone in the sub-room, the member too, hears
// of a change of the order, since that is what each client's queue is built from.
ProxyRooms::Answer ProxyRooms::micOrder(ChannelPeer& peer, const Frame& frame, const Link& link,
                                        std::string& summary, std::string& outSummary) {
    const bool joining = frame.subcmd == kRoomsMicJoinSubcommand;
    // The request names the sub-room itself; the link supplies only the main room, and so the
    // model.
    const std::uint32_t subRoom = roomU32At(frame.payload, 0);
    summary = std::string(joining ? "mic order join" : "mic order leave") + " of " + std::to_string(subRoom);
    RoomModel& model = *m_rooms.at(link.room).model;
    // Taken before the model acts. Without it, a repeated join could not be told from a new one.
    const bool before = queued(micOrderOf(model, subRoom), frame.uin);
    const auto payload = model.answer(frame.command, frame.subcmd, frame.uin, frame.payload);
    // A request the model gives no answer to changes nothing that would be announced, and gets no
    // reply.
    if (!payload) {
        return Answer{ChannelPeer::Action::Silence, {}};
    }
    const auto order = micOrderOf(model, subRoom);
    const auto place = std::find_if(order.begin(), order.end(),
                                    [&](const RoomModel::MicEntry& e) { return e.uin == frame.uin; });
    // Announced only when the member was not queued before and is now. A second join by someone
    // already in the queue gets the model's reply, but the others hear nothing.
    if (joining && !before && place != order.end()) {
        // The entry is built apart because its length goes in front of it: the uin, the number of
        // items (2), then each item as id, two-byte length and value.
        RoomWriter entry;
        entry.u32(place->uin).u8(2);
        entry.u8(kMicItemName).text16(place->name);
        entry.u8(kMicItemSex).u16(1).u8(place->sex);
        // The place counts from 1, so the first in the queue is sent as 1. The entry takes 12
        // bytes plus the name, 17 for a five-byte name; its length travels in one byte, so a name
        // of up to 243 bytes fits.
        broadcast(peer, link.room, subRoom, kRoomsMicJoinedSubcommand,
                  RoomWriter()
                      .u32(subRoom)
                      .u32(place->uin)
                      .u8(static_cast<std::uint32_t>(place - order.begin() + 1))
                      .u8(0)
                      .u8(static_cast<std::uint32_t>(entry.out.size()))
                      .raw(entry.out)
                      .out);
    } else if (!joining && before && place == order.end()) {
        // Announced only when the member was queued before and is gone now; a leave by someone who
        // was not queued stays between him and the model.
        broadcast(peer, link.room, subRoom, kRoomsMicLeftSubcommand,
                  RoomWriter().u32(subRoom).u32(frame.uin).out);
    }
    outSummary = "mic order " + std::to_string(order.size()) + " queued";
    return Answer{ChannelPeer::Action::Reply,
                  peer.proxyReply(frame.command, frame.subcmd, *payload, true, frame.uin)};
}

// A member who leaves the sub-room, or whose connection goes, leaves its mic order too.
void ProxyRooms::leaveMicOrder(ChannelPeer& peer, std::uint32_t room, std::uint32_t subRoom,
                               std::uint32_t uin) {
    // Does on the server's side what the member's own leave request would do, dropping the model's
    // reply because nobody asked for one.
    RoomModel& model = *m_rooms.at(room).model;
    // Without this test, everyone who leaves a room would be announced as leaving a queue he was
    // never in.
    if (!queued(micOrderOf(model, subRoom), uin)) {
        return;
    }
    (void)model.answer(kRoomsMicCommand, kRoomsMicLeaveSubcommand, uin, RoomWriter().u32(subRoom).u8(0).out);
    // leave() has already cleared the link, so this reaches those who stay in the sub-room and not
    // the leaver.
    broadcast(peer, room, subRoom, kRoomsMicLeftSubcommand, RoomWriter().u32(subRoom).u32(uin).out);
}

// Each refused request gets its reply's error form; the exit has no reply and the balance's has no
// result, so those go unanswered.
ProxyRooms::Answer ProxyRooms::refusedRoomRequest(ChannelPeer& peer, const Frame& frame,
                                                  std::string& outSummary) {
    // Stays empty for a command without an error form, and that is what turns into silence at the
    // end.
    Bytes error;
    if (frame.command == kRoomsAudioConfigCommand || frame.command == kRoomsGiftListCommand) {
        error = RoomWriter().u32(1).out;
    } else if (frame.command == kRoomsMicCommand ||
               (frame.command == kRoomsMemberCommand && frame.subcmd == 10)) {
        error = Bytes{1};
    } else if (frame.command == kRoomsMemberCommand && frame.subcmd == kRoomsPresenceSubcommand) {
        // The presence report has no reply.
    } else if (frame.command == kRoomsMemberCommand || frame.command == kRoomsHeartsCommand) {
        // Reached by the member subcommands not caught above, so the branches for subcommand 10
        // and the presence report must stay ahead of this one.
        error = RoomWriter().u8(1).text8("bad request").out;
    } else if (frame.command == kRoomsChatCommand) {
        error = Bytes{1};
    } else if (frame.command == kRoomsPresentCommand) {
        // The same five numbers as present() sends, with result 1 and the balance unchanged.
        error = RoomWriter().u32(1).u32(0).u32(0).u32(0).u32(balanceOf(frame.uin)).out;
    } else if (frame.command == kRoomsVideoAddressCommand || frame.command == kRoomsStateCommand) {
        error = RoomWriter().u8(1).text8("bad request").out;
    } else if (frame.command == kRoomsPresenterCommand) {
        // This command speaks protobuf, so the refusal is a message with its result set to 1 and
        // the subcommand repeated.
        game_presenter_protos::GamePresenterListProto answer;
        answer.set_subcmd(frame.subcmd);
        answer.mutable_presenterlist_res()->set_result(1);
        (void)pb::serialize(answer, error);
    }
    // The video state's reply (512) has no result: a refused query goes unanswered.
    if (error.empty()) {
        outSummary = "refused, unanswered";
        return Answer{ChannelPeer::Action::Silence, {}};
    }
    outSummary = "refused 1";
    return Answer{ChannelPeer::Action::Reply,
                  peer.proxyReply(frame.command, frame.subcmd, error, true, frame.uin)};
}

// u32 room id, u32 0, u8 count, the TLV ids asked for; answered with those the suite knows.
Bytes ProxyRooms::roomProperties(const Bytes& request, std::string& outSummary) const {
    // A request too short to hold its count byte is answered like one for an unknown room.
    const WorldRoom* room = m_suite.world().room(roomU32At(request, 0));
    if (room == nullptr || request.size() < 9) {
        outSummary = "room properties: no such room";
        return RoomWriter().u8(1).text8("no such room").out;
    }
    const std::size_t count = request[8];
    // Items are collected apart since their number goes in front of them in the reply.
    RoomWriter items;
    std::uint32_t n = 0;
    // One item is its id, a two-byte length and the value. Counting here keeps the number in step
    // with what was written.
    const auto item = [&](std::uint8_t type, const Bytes& value) {
        items.u8(type).u16(static_cast<std::uint32_t>(value.size())).raw(value);
        ++n;
    };
    // Stops at the announced count or at the payload's end, whichever comes first: a count of 5
    // followed by three ids gives three lookups. An id asked twice is answered twice.
    for (std::size_t i = 0; i < count && 9 + i < request.size(); ++i) {
        const std::uint8_t type = request[9 + i];
        switch (type) {
            case 13:  // name
                item(type, Bytes(room->name.begin(), room->name.end()));
                break;
            case 106: {  // short id: the room's number
                const std::string shortId = std::to_string(room->id);
                item(type, Bytes(shortId.begin(), shortId.end()));
                break;
            }
            case 30:  // speaking mode
                item(type, {room->micMode});
                break;
            case 60:  // mic turn, seconds
                item(type, RoomWriter().u32(300).out);
                break;
            case 108:  // longest chat line
                item(type, RoomWriter().u16(200).out);
                break;
            case 10:   // flag
            case 37:   // text frequency
            case 43:   // speak delay
            case 109:  // codec ability
            case 112:  // default sub-room
                item(type, RoomWriter().u32(0).out);
                break;
            case 114:  // the head image's time stamp
                item(type, RoomWriter().u32(room->logo).out);
                break;
            case 32:  // tourist bans, text and voice bans: none
            case 33:
            case 34:
            case 36:
            case 38:
            case 143:
                item(type, {0});
                break;
            default:
                // An unknown id adds no item and is not counted, so the reply can hold fewer items
                // than were asked for.
                break;
        }
    }
    outSummary = "room properties items=" + std::to_string(n);
    // Result 0, the room, a zero, the number of items, then the items. If none of the ids is
    // known, this is still a success, with 0 items.
    return RoomWriter().u8(0).u32(room->id).u32(0).u8(n).raw(items.out).out;
}

// Finds the room, checks the lock, moves the user there and answers with his tickets and the voice
// address. Results are 0 for success, 1 for a request that cannot be taken, 2 for no such room and
// 3 for a wrong password. All refusals come before the user is moved, so a refused join leaves him
// where he was.
ProxyRooms::Answer ProxyRooms::join(ChannelPeer& peer, const Frame& frame, std::string& summary,
                                    std::string& outSummary) {
    const World& world = m_suite.world();
    phonesvr_protos::SJoinReq request;
    phonesvr_protos::SJoinRsp answer;
    const auto refuse = [&](std::uint32_t result, const std::string& cause) {
        answer.set_result(result);
        answer.set_errmsg(cause);
        outSummary = "join refused " + std::to_string(result);
        Bytes bytes;
        (void)pb::serialize(answer, bytes);
        return Answer{ChannelPeer::Action::Reply,
                      peer.proxyReply(frame.command, frame.subcmd, bytes, true, frame.uin)};
    };
    if (!pb::parseFrom(request, frame.payload)) {
        summary = "join: not readable";
        return refuse(1, "进房失败");
    }
    // A join by the room's number names it by its short id, which is the room's id in this world;
    // a number past 32 bits names no room.
    std::uint32_t askedId = request.roomid();
    if (request.usershortid() == 1) {
        std::uint64_t number = 0;
        const std::string& digits = request.shortid();
        // Ten digits are enough for any 32-bit id, and the limit keeps stoull from overflowing and
        // throwing. Only plain digits pass, so signs and spaces make the number unreadable.
        const bool readable =
            !digits.empty() && digits.size() <= 10 &&
            std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
        if (readable) {
            number = std::stoull(digits);
        }
        // Ten digits can still be too large: 4294967296 is one past the limit and becomes 0, as
        // does an unreadable number. The room lookup below then decides.
        askedId = readable && number <= 0xFFFFFFFFull ? static_cast<std::uint32_t>(number) : 0;
    }
    // Only the password's length is logged, not its bytes.
    summary = "join room " + std::to_string(askedId) + "/" + std::to_string(request.dstroomid()) +
              (request.usershortid() == 1 ? " by number" : "") +
              " password len=" + std::to_string(request.password().size());
    if (refuses(frame, checkJoin(request))) {
        return refuse(1, "进房失败");
    }
    // The connection must have signed in, and as the uin the request names.
    const auto linkIt = m_links.find(frame.connection);
    if (linkIt == m_links.end() || linkIt->second.uin != frame.uin) {
        return refuse(1, "未登录");
    }
    // A mode in which joins get no answer, used to watch how the client repeats them. The user is
    // not moved into the room while it is on; only a refusal is sent.
    if (m_suite.holdJoinAnswers()) {
        const auto now = m_suite.now();
        const auto held = m_heldJoins.find(frame.uin);
        if (held == m_heldJoins.end() || held->second.payload != frame.payload) {
            // The first join, or one with another payload, starts a new count from now. Only a
            // byte-for-byte repeat counts as the same join.
            m_heldJoins[frame.uin] = HeldJoin{frame.payload, now, 0, frame.connection};
        } else if (held->second.connection != frame.connection) {
            // Asked again on a new link: the first one's answer went with the link that broke.
            held->second.connection = frame.connection;
        } else if (refuses(frame,
                           checkJoinResend({request, now - held->second.first, held->second.resends}))) {
            // The check gets the time since the first request and the resends counted so far, this
            // one not included. In strict mode a repeat that breaks its rule is refused and not
            // counted.
            return refuse(1, "进房失败");
        } else {
            // Reached by a repeat on the same link that was not refused; the first request leaves
            // this at 0.
            ++held->second.resends;
        }
        outSummary = "join held unanswered";
        return Answer{ChannelPeer::Action::Silence, {}};
    }
    const WorldRoom* asked = world.room(askedId);
    if (asked == nullptr) {
        return refuse(2, "房间不存在");
    }
    // Every join is brought to a pair of main room and sub-room, whichever of the two the client
    // named.
    const std::uint32_t mainId = asked->parent != 0 ? asked->parent : asked->id;
    // A sub-room asked for directly wins over the request's target field. With main room 100 and
    // child 101: asking for 101 gives 100/101, asking for 100 with target 101 gives the same, and
    // 100 with target 0 gives 100/100.
    std::uint32_t subId =
        asked->parent != 0 ? asked->id : (request.dstroomid() != 0 ? request.dstroomid() : asked->id);
    const WorldRoom* target = world.room(subId);
    // The target must be the main room or one of its own children; a sub-room of another main room
    // is refused as if it did not exist.
    if (target == nullptr || (target->id != mainId && target->parent != mainId)) {
        return refuse(2, "房间不存在");
    }
    // A user of type 3 or more in the sub-room (a manager, the owner) enters it whatever its lock;
    // the others need its password.
    if (target->password && world.userTypeIn(subId, frame.uin) < kLockFreeUserType) {
        // The request carries the MD5 digest as its 16 raw bytes, not as hex text, so the digest
        // is turned into a string of those bytes for the comparison. If no digest could be made,
        // the join is refused.
        const auto digest = login::md5_digest(std::span<const std::uint8_t>(
            reinterpret_cast<const std::uint8_t*>(target->password->data()), target->password->size()));
        if (!digest || request.password() != std::string(digest->begin(), digest->end())) {
            return refuse(3, kWrongPasswordText);
        }
    }
    // A join into the room the user is in is answered like the first, the user staying where he
    // is: the client sends the same join again when the answer is slow to come (or went with a
    // link that broke), and joins again a room whose answer it had stopped waiting for. A join into
    // another room moves him there, the first room's members told that he left, whether or not an
    // exit came before.
    Link& link = linkIt->second;
    // Both ids must match; a move to another sub-room of the same main room counts as a new entry.
    const bool inIt = link.room == mainId && link.subRoom == subId;
    // Someone already inside keeps the type he entered with, so the answer agrees with what the
    // members were told.
    const std::uint8_t userType = inIt ? link.userType : world.userTypeIn(subId, frame.uin);
    if (!inIt) {
        // The old room must be left first: enter() overwrites the link's room, which leave() needs
        // to find the members to tell.
        leave(peer, frame.connection);
        enter(peer, frame.connection, mainId, subId, userType);
    }
    // Written for a repeated join too, so the session matches the answer. resumed() later reads
    // the place and the type from here.
    m_sessions[frame.uin] = ProxySession{mainId, subId, userType};
    m_save();

    JoinToken token;
    token.uin = frame.uin;
    token.room = mainId;
    token.subRoom = subId;
    token.userType = userType;
    token.issued = static_cast<std::uint32_t>(std::time(nullptr));
    // Both tickets seal the same token with the World's secret; only the kind differs.
    const Bytes strSig = sealJoinToken(token, JoinTokenKind::RoomSignature, world.secret);
    const Bytes loginKey = sealJoinToken(token, JoinTokenKind::LoginKey, world.secret);
    const WorldAccount* account = world.account(frame.uin);
    answer.set_result(0);
    // A uin without an account gets an empty name here, while enter() shows it to the members by
    // its number.
    answer.set_nickname(account != nullptr ? account->nickname : std::string());
    answer.set_roomtype(0);
    answer.set_roomid(mainId);
    answer.set_dstroomid(subId);
    answer.set_usertype(userType);
    answer.set_userprivilege(0);
    answer.set_roommode(target->mode);
    answer.set_sttype(0);
    answer.set_strsig(roomBytesText(strSig));
    answer.set_bufloginkey(roomBytesText(loginKey));
    // A port of 0 means no voice server is published; the answer then lists no address, and the
    // join still succeeds.
    const std::uint16_t voicePort = m_suite.publishedPort("voice");
    if (voicePort != 0) {
        answer.add_voiceip(kRoomsLoopbackLowFirst);
        answer.add_voiceport(voicePort);
    }
    Bytes bytes;
    (void)pb::serialize(answer, bytes);
    outSummary = "join 0 room " + std::to_string(mainId) + "/" + std::to_string(subId) + " mode " +
                 std::to_string(target->mode) + " strSig len=" + std::to_string(strSig.size()) +
                 " bufLoginKey len=" + std::to_string(loginKey.size()) +
                 " voice 127.0.0.1:" + std::to_string(voicePort) + (inIt ? " (in it already)" : "");
    // By now the join has taken effect and the others have been told; only the answer waits.
    if (const auto delay = m_suite.joinAnswerDelay(); delay.count() > 0) {
        const std::lock_guard lock(m_heldBackMutex);
        // The bare payload is queued, not a finished reply, because answerHeldBackJoins() frames
        // it when pushing. The connection and uin are kept along with it, since the request's
        // frame is gone by then.
        m_heldBack.push_back({m_suite.now() + delay, frame.connection, frame.uin, bytes,
                              outSummary + ", held back " + std::to_string(delay.count()) + " ms"});
        return Answer{ChannelPeer::Action::Silence, {}};
    }
    return Answer{ChannelPeer::Action::Reply,
                  peer.proxyReply(frame.command, frame.subcmd, bytes, true, frame.uin)};
}

// The line goes to everybody in the sub-room, its sender included: the client drops its own
// lines by their client type, so a line is shown once everywhere.
ProxyRooms::Answer ProxyRooms::chat(ChannelPeer& peer, const Frame& frame, const Link& link,
                                    std::string& outSummary) {
    const WorldAccount* account = m_suite.world().account(link.uin);
    // A batch holding one line: sub-room, count 1, sender, name, type, a zero, the server's time,
    // then the line's content exactly as the client sent it in the frame's extra part.
    const Bytes lines = RoomWriter()
                            .u32(link.subRoom)
                            .u16(1)
                            .u32(link.uin)
                            .text8(account != nullptr ? account->nickname : std::string())
                            .u8(link.userType)
                            .u32(0)
                            .u32(static_cast<std::uint32_t>(std::time(nullptr)))
                            .raw(frame.extra)
                            .out;
    std::size_t sent = 0;
    // Goes through the links directly instead of through broadcast(), so the log gets one total
    // and not an entry per receiver. Only links in the same sub-room of the same main room match.
    for (const auto& [connection, other] : m_links) {
        if (other.room == link.room && other.subRoom == link.subRoom) {
            // Counts the pushes that went through; a failed one lowers the total but does not
            // change the sender's reply.
            sent += peer.pushProxyFrame(connection, kRoomsBroadcastCommand, kRoomsChatLinesSubcommand, lines,
                                        other.uin)
                        ? 1
                        : 0;
        }
    }
    outSummary = "chat 0, relayed to " + std::to_string(sent);
    return Answer{ChannelPeer::Action::Reply,
                  peer.proxyReply(frame.command, frame.subcmd, Bytes{0}, true, frame.uin)};
}

// A paid gift: the price times the count comes off the giver's balance, when it covers it.
ProxyRooms::Answer ProxyRooms::present(ChannelPeer& peer, const Frame& frame, std::string& outSummary) {
    // The gift's id and the count are at bytes 12 and 16, so a complete request has at least 20
    // bytes.
    const std::uint32_t giftId = roomU32At(frame.payload, 12);
    const std::uint32_t count = roomU32At(frame.payload, 16);
    const WorldGift* gift = m_suite.world().gift(giftId);
    std::uint32_t balance = balanceOf(frame.uin);
    // Multiplied in 64 bits: a price of 100000 times 50000 is 5000000000, which in 32 bits would
    // wrap to 705032704 and could look affordable.
    const std::uint64_t cost = gift != nullptr ? static_cast<std::uint64_t>(gift->price) * count : 0;
    // All four must hold. The size test catches a cut request whose missing fields read as 0, and
    // a count of 0 is refused rather than taken as a free gift.
    const bool paid = gift != nullptr && count > 0 && frame.payload.size() >= 20 && cost <= balance;
    if (paid) {
        // The narrowing loses nothing, as the cost is at most the 32-bit balance. With a balance
        // of 500, three gifts at 120 leave 140.
        balance -= static_cast<std::uint32_t>(cost);
        m_balances[frame.uin] = balance;
    }
    outSummary = (paid ? "gift 0 " : "gift refused ") + std::to_string(giftId) + "x" + std::to_string(count) +
                 " balance " + std::to_string(balance);
    // A refusal has the same layout with result 1 and the balance as it was, so the client can
    // correct its display either way.
    return Answer{ChannelPeer::Action::Reply,
                  peer.proxyReply(frame.command, frame.subcmd,
                                  RoomWriter().u32(paid ? 0 : 1).u32(0).u32(0).u32(0).u32(balance).out, true,
                                  frame.uin)};
}

// Serves two documents: the global one from the World, and a room's, which looks at the room and
// then at its parent. Both are sent as compressed XML.
ProxyRooms::Answer ProxyRooms::audioDocument(ChannelPeer& peer, const Frame& frame, std::string& outSummary) {
    const World& world = m_suite.world();
    RoomWriter out;
    std::optional<WorldAudio> audio = world.audio;
    std::uint32_t subRoom = 0;
    std::uint32_t mainRoom = 0;
    if (frame.subcmd == kRoomsRoomAudioSubcommand) {
        subRoom = roomU32At(frame.payload, 16);
        const WorldRoom* room = world.room(subRoom);
        // Replaces the global settings even when the room has none. A room without settings of its
        // own or its parent's is answered as having no document and does not fall back to the
        // global one.
        audio = room != nullptr ? room->audio : std::nullopt;
        if (room != nullptr && !audio && room->parent != 0) {
            audio = world.room(room->parent)->audio;
        }
        // A main room is its own main room here, and an id the World does not have is repeated as
        // it came.
        mainRoom = room != nullptr && room->parent != 0 ? room->parent : subRoom;
    }
    const auto reply = [&](const Bytes& payload) {
        return Answer{ChannelPeer::Action::Reply,
                      peer.proxyReply(frame.command, frame.subcmd, payload, true, frame.uin)};
    };
    if (!audio) {
        outSummary = "no audio document";
        // The failure form is the result number alone, without version or sizes.
        return reply(RoomWriter().u32(1).out);
    }
    const std::string xml = audioConfigXml(*audio);
    const auto packed = platform::zlibCompress(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(xml.data()), xml.size()));
    if (!packed) {
        outSummary = "audio document not packed";
        return reply(RoomWriter().u32(1).out);
    }
    out.u32(0).u32(kRoomsAudioVersion);
    if (frame.subcmd == kRoomsRoomAudioSubcommand) {
        // Only the room's document carries these fields, between the version and the sizes.
        out.u32(0).u32(0).u32(0).u32(subRoom).u32(mainRoom);
    }
    // The XML's plain size, then its packed size, then the packed bytes.
    out.u32(static_cast<std::uint32_t>(xml.size()))
        .u32(static_cast<std::uint32_t>(packed->size()))
        .raw(*packed);
    outSummary = "audio " + std::to_string(audio->sampleRate) + "/" + std::to_string(audio->channels) + "/" +
                 std::to_string(audio->codec) + " xml len=" + std::to_string(xml.size());
    return reply(out.out);
}

// The video server's address and the stream's URL (the anchor's uin names its stream).
ProxyRooms::Answer ProxyRooms::videoAddress(ChannelPeer& peer, const Frame& frame, const Link& link,
                                            std::string& outSummary) {
    // Read on each request rather than once, so the answer follows what is published at that
    // moment; 0 means no video server.
    const std::uint16_t port = m_suite.publishedPort("video");
    const auto reply = [&](const Bytes& payload) {
        return Answer{ChannelPeer::Action::Reply,
                      peer.proxyReply(frame.command, frame.subcmd, payload, true, frame.uin)};
    };
    const WorldRoom* room = m_suite.world().room(link.subRoom);
    // Modes 1, 4 and 8 are treated as having video; a room in another mode, or one the World
    // lacks, is refused.
    const bool video = room != nullptr && (room->mode == 1 || room->mode == 4 || room->mode == 8);
    if (port == 0 || !video) {
        outSummary = "video address refused";
        // When both reasons apply, the missing server is the one named.
        return reply(RoomWriter().u8(1).text8(port == 0 ? "no video server" : "not a video room").out);
    }
    // The ticket is made anew for each request from the link's current place, with the same kind
    // and secret as the login key in the join's answer.
    JoinToken token;
    token.uin = link.uin;
    token.room = link.room;
    token.subRoom = link.subRoom;
    token.userType = link.userType;
    token.issued = static_cast<std::uint32_t>(std::time(nullptr));
    const Bytes ticket = sealJoinToken(token, JoinTokenKind::LoginKey, m_suite.world().secret);
    const std::string host = "http://127.0.0.1:" + std::to_string(port) + "/live/";
    RoomWriter out;
    out.u8(0).u8(0);
    out.u8(1).u32(kRoomsLoopbackLowFirst).u8(0).u8(0);
    out.u8(1).u16(port);
    // The URL goes out in two pieces, the part before the stream's name and the suffix after it;
    // the name itself is not written here.
    out.u8(1).text16(host).text16(".flv");
    out.u8(0);
    out.u16(static_cast<std::uint32_t>(ticket.size())).raw(ticket);
    outSummary = "video " + host + " tptm len=" + std::to_string(ticket.size());
    return reply(out.out);
}

// One page of the main room's tree: the main room (parent 0) and its sub-rooms in the world's
// order; a locked sub-room has flag bit 0.
std::size_t ProxyRooms::keptRecords() const {
    // Adds up what the models have kept over all rooms: presence reports for each main room, chat
    // lines and gift requests for each sub-room's media.
    std::size_t kept = 0;
    for (const auto& [id, main] : m_rooms) {
        kept += main.model->presenceReports().size();
        for (const auto& [subId, media] : main.media) {
            kept += media->chatLines().size() + media->giftRequests().size();
        }
    }
    return kept;
}

// u8 0, u32 main room, u16 count, then per room u32 id and u8 user type; a room the World does not
// have as a main room is answered 1 with a cause.
Bytes ProxyRooms::adminRights(std::uint32_t uin, const Bytes& request, std::string& outSummary) const {
    const World& world = m_suite.world();
    const std::uint32_t mainId = roomU32At(request, 0);
    const WorldRoom* main = world.room(mainId);
    // A sub-room's id is refused even if it exists, since the rights are listed for a whole main
    // room.
    if (main == nullptr || main->parent != 0) {
        outSummary = "admin rights 1: no such room";
        return RoomWriter().u8(1).text8("no such room").out;
    }
    RoomWriter rights;
    std::uint32_t count = 0;
    std::string listed;
    for (const WorldRoom& room : world.rooms) {
        // Covers the main room and its children, so a user with a type in several of them gets one
        // record for each.
        if (room.id != mainId && room.parent != mainId) {
            continue;
        }
        for (const auto& member : room.members) {
            if (member.uin == uin) {
                rights.u32(room.id).u8(member.userType);
                ++count;
                listed += " " + std::to_string(room.id) + "=" + std::to_string(member.userType);
            }
        }
    }
    outSummary = "admin rights" + (listed.empty() ? std::string(" none") : listed);
    // A user with no entry anywhere still gets result 0, with a count of 0.
    return RoomWriter().u8(0).u32(mainId).u16(count).raw(rights.out).out;
}

// u32 0, u32 room, u16 count, then per member u32 uin, u8 user type, u8 sex, the name behind its
// length byte and a u32 0; uins the World does not have are left out.
Bytes ProxyRooms::memberDetails(const Bytes& request, std::string& outSummary) const {
    const World& world = m_suite.world();
    const std::uint32_t roomId = roomU32At(request, 0);
    const std::size_t asked = std::size_t{request[6]} << 8 | request[7];
    RoomWriter members;
    std::uint32_t count = 0;
    std::string listed;
    for (std::size_t i = 0; i < asked; ++i) {
        // The uins start at byte 8 and take four bytes each, so the third one is at 16. One past
        // the payload's end reads as 0.
        const std::uint32_t uin = roomU32At(request, 8 + 4 * i);
        const WorldAccount* account = world.account(uin);
        if (account == nullptr) {
            continue;
        }
        // The name the profiles give: the record's, else the nickname; cut to what a length byte holds.
        const auto record = m_suite.accounts().record(uin);
        std::string name = record ? record->name : account->nickname;
        name.resize(std::min<std::size_t>(name.size(), 255));
        members.u32(uin).u8(world.userTypeIn(roomId, uin)).u8(account->sex).text8(name).u32(0);
        // Counts the accounts found, not the uins asked for, so the number matches the records
        // that follow it.
        ++count;
        listed += " " + std::to_string(uin) + "=" + name;
    }
    outSummary = "member details" + (listed.empty() ? std::string(" none") : listed);
    return RoomWriter().u32(0).u32(roomId).u16(count).raw(members.out).out;
}

// Lists the main room and its children, each with its lock flag, name, parent and place. An id
// without rooms gets the same reply with a count of 0.
Bytes ProxyRooms::topology(std::uint32_t mainId, std::string& outSummary) const {
    const World& world = m_suite.world();
    RoomWriter rooms;
    std::uint32_t count = 0;
    // Numbers the listed rooms from 0 and skips the others, so the places have no gaps whatever
    // else stands between them in the World.
    std::uint32_t order = 0;
    for (const WorldRoom& room : world.rooms) {
        if (room.id != mainId && room.parent != mainId) {
            continue;
        }
        const auto property = [&rooms](std::uint8_t type, const Bytes& value) {
            rooms.u8(type).u16(static_cast<std::uint32_t>(value.size())).raw(value);
        };
        // The 4 announces the number of properties that follow. One room takes 27 bytes plus its
        // name, so 32 for a five-byte name.
        rooms.u32(room.id).u8(4);
        property(kTopologyFlagProperty, RoomWriter().u32(room.password ? 1 : 0).out);
        property(kTopologyNameProperty, Bytes(room.name.begin(), room.name.end()));
        // The main room's own parent is 0, which is what marks it as the root among the records.
        property(kTopologyParentProperty, RoomWriter().u32(room.parent).out);
        property(kTopologyOrderProperty, RoomWriter().u16(order++).out);
        ++count;
    }
    outSummary = "topology rooms=" + std::to_string(count);
    return RoomWriter()
        .u8(kTopologyPlainStatus)
        .u32(0)
        .u32(0)
        .u32(mainId)
        .u32(0)
        .u16(count)
        .raw(rooms.out)
        .out;
}

}  // namespace servers
