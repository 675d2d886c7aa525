#pragma once
// The numbers the client speaks about rooms, named once on the client's side: the ids of room
// properties (the TLV records of the room-list and property replies), the property lists the
// screens ask for, and the room modes. The local servers keep tables of their own.

#include <cstdint>
#include <vector>

namespace core {

namespace room_tlv {
inline constexpr std::uint8_t kFlag = 10;
inline constexpr std::uint8_t kRoomId = 11;
inline constexpr std::uint8_t kName = 13;
inline constexpr std::uint8_t kRoomNum = 18;
inline constexpr std::uint8_t kSpeakMode = 30;
inline constexpr std::uint8_t kTouristBan = 32;
inline constexpr std::uint8_t kTouristTextBan = 33;
inline constexpr std::uint8_t kTouristVoiceBan = 34;
inline constexpr std::uint8_t kTextBan = 36;
inline constexpr std::uint8_t kTextFrequency = 37;
inline constexpr std::uint8_t kVoiceBan = 38;
inline constexpr std::uint8_t kSpeakDelayTime = 43;
inline constexpr std::uint8_t kInterval = 60;
inline constexpr std::uint8_t kScore = 81;
inline constexpr std::uint8_t kShortId = 106;
inline constexpr std::uint8_t kTextLenLimit = 108;
inline constexpr std::uint8_t kCodecAbility = 109;
inline constexpr std::uint8_t kDefaultId = 112;
inline constexpr std::uint8_t kLogo = 114;
inline constexpr std::uint8_t kUserType = 118;
inline constexpr std::uint8_t kTouristTicketBan = 143;
// Asked with every room list and not used.
inline constexpr std::uint8_t kListUnused152 = 152;
inline constexpr std::uint8_t kListUnused153 = 153;

// What a main room is asked when it shows or is pinned: short number, name, logo, default sub-room.
inline const std::vector<std::uint8_t> kMainRoomQuery{kShortId, kName, kLogo, kDefaultId};
// What the room screen asks of the sub-room it shows.
inline const std::vector<std::uint8_t> kSubRoomQuery{
    kFlag,           kCodecAbility,    kInterval,        kName,           kTextBan,
    kTextLenLimit,   kTextFrequency,   kVoiceBan,        kSpeakDelayTime, kTouristBan,
    kTouristTextBan, kTouristVoiceBan, kTouristTicketBan};
// What the personal page asks of each room the user belongs to.
inline const std::vector<std::uint8_t> kBelongingRoomQuery{kName, kShortId, kLogo, kUserType, kScore};
// What each room of a room list carries.
inline const std::vector<std::uint8_t> kRoomListEntry{kRoomId, kName,          kRoomNum,      kShortId,
                                                      kLogo,   kListUnused152, kListUnused153};
}  // namespace room_tlv

namespace room_mode {
// Rooms with an anchor's live video.
[[nodiscard]] constexpr bool isVideoRoom(int mode) {
    return mode == 1 || mode == 4 || mode == 8;
}
// The modes the room screen has a panel for: 0-3 and 8 (the test is signed).
[[nodiscard]] constexpr bool isShown(int mode) {
    return mode == 8 || (mode >= 0 && mode < 4);
}
}  // namespace room_mode

}  // namespace core
