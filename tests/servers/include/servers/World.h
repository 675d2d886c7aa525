#pragma once
// What the local servers know: ports, accounts, the room directory and the keys, read from a JSON
// file (demo.json). Every role answers from the same World; later roles (voice, video) add their
// own sections beside these.

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace servers {

struct WorldAccount {
    std::uint32_t uin = 0;
    std::string password;
    std::string nickname;
    // When set, a password login first asks for this picture code.
    std::optional<std::string> pictureCode;
    // Rooms the account owns.
    std::vector<std::uint32_t> ownRooms;
    // Rooms the account has pinned, as the proxy starts with them.
    std::vector<std::uint32_t> favourites;
    // Beans to buy gifts with.
    std::uint32_t balance = 0;
    std::uint8_t sex = 0;
    // The account record (593/2): none until the client creates one (593/1).
    std::optional<std::string> recordName;
    std::string signature;
    // Uins of the anchors the account follows, in the order 536/4 lists them.
    std::vector<std::uint32_t> anchors;
    std::uint32_t tickets = 0;
    // As an anchor: the followers besides the World's own accounts, and the profile text (the
    // signature the anchor profile query answers as its item 2).
    std::uint32_t followers = 0;
    std::string profile;
    // The days whose daily logs the login server asks for with each success (bit 0 today, bit 1
    // yesterday, ...); 0 asks for none.
    std::uint32_t logDays = 0;
};

// The voice coding a room (or the global audio document) announces.
struct WorldAudio {
    std::uint32_t sampleRate = 48000;
    std::uint32_t channels = 1;
    std::uint32_t codec = 4102;
    std::uint32_t bitrate = 32000;
};

// A member's standing in a room: 0 tourist, 1 member, 6 and up managers.
struct WorldRoomMember {
    std::uint32_t uin = 0;
    std::uint8_t userType = 1;
};

struct WorldRoom {
    std::uint32_t id = 0;
    std::string name;
    std::uint32_t mode = 0;
    // Sub-rooms have a parent; a password closes one.
    std::uint32_t parent = 0;
    std::optional<std::string> password;
    // Speaking mode: 0 free speech, 1 managers only, 2 mic order.
    std::uint8_t micMode = 0;
    // User types of accounts in this room; any other account joins as a member (1).
    std::vector<WorldRoomMember> members;
    // The anchor of a video room (0: none).
    std::uint32_t anchor = 0;
    // The room's gifts (ids of World::gifts); empty: every gift.
    std::vector<std::uint32_t> gifts;
    // The room's own audio document; none: the room has none and the client keeps the global one.
    std::optional<WorldAudio> audio;
    // The users online that the room lists and count queries report.
    std::uint32_t online = 0;
    // The time stamp of the room's head image, which the room records carry (0: the room has none,
    // and a client asks for no head).
    std::uint32_t logo = 0;
};

struct WorldGift {
    std::uint32_t id = 0;
    std::string name;
    std::uint32_t price = 0;
    // The content role draws its icons in this colour (RRGGBB; hex text in the file).
    std::uint32_t colour = 0xE04040;
};

struct WorldCategory {
    // The category's recommendation type; 1 is the hall's recommended list.
    std::uint32_t id = 0;
    // Its position in the file, from 1: never 0, so a request that drops it is told apart.
    std::uint32_t subType = 0;
    std::string name;
    std::vector<std::uint32_t> rooms;
};

// Role names and their listening ports (0: any free port).
inline constexpr std::array<const char*, 14> kRoleNames = {
    "login",      "login_http", "login_transfer", "directory", "proxy",  "statistics", "join_events",
    "log_upload", "content",    "voice",          "video",     "update", "feedback",   "head_upload"};

// The voice and video servers' sections (read by WorldMedia.cpp).
struct WorldVoice {
    // Relayed packets kept per listener for retransmit requests.
    std::uint32_t resendHistory = 1024;
};
struct WorldVideo {
    // Whose stream the video server plays.
    std::uint32_t anchor = 20002;
    // The stream file (26-byte frame headers); empty: the clip the build made.
    std::string clip;
    // Frames a second the clip is played at.
    std::uint32_t frameRate = 15;
    // The seconds in a video room the free-flower time query (540/5) answers.
    std::uint32_t freeGiftSeconds = 0;
};

// What the update server answers: "code" 0 offers no update.
struct WorldUpdate {
    std::uint32_t code = 0;
    std::uint32_t strategy = 0;
    std::string features;
    std::string url;
};

struct World {
    std::map<std::string, std::uint16_t> ports;
    // The 16-byte secret the suite seals signatures under.
    std::array<std::uint8_t, 16> secret{};
    // The login server's 24-byte private scalar.
    std::vector<std::uint8_t> loginPrivateKey;
    // The key of log packages that carry no ST signature, which the settings file hands the client;
    // none: the client sends no such package.
    std::optional<std::array<std::uint8_t, 16>> logUploadKey;
    // Seconds between the client's heartbeats, as the proxy's login reply announces it.
    std::uint32_t hellotime = 10;
    std::vector<WorldAccount> accounts;
    std::vector<WorldCategory> categories;
    std::vector<WorldRoom> rooms;
    std::vector<std::uint32_t> recommended;
    std::vector<WorldGift> gifts;
    // The global audio document; rooms without their own "audio" use it too.
    WorldAudio audio;
    // Voice and video servers.
    WorldVoice voice;
    WorldVideo video;
    WorldUpdate update;

    [[nodiscard]] const WorldAccount* account(std::uint32_t uin) const;
    [[nodiscard]] const WorldRoom* room(std::uint32_t id) const;
    [[nodiscard]] const WorldGift* gift(std::uint32_t id) const;
    // The user type of an account in a room (or its main room), 1 when the World names none.
    [[nodiscard]] std::uint8_t userTypeIn(std::uint32_t roomId, std::uint32_t uin) const;
};

// The world of a JSON text, or the first fault naming its path ("accounts[1].uin: ...").
struct WorldOrError {
    std::optional<World> world;
    std::string error;
};
[[nodiscard]] WorldOrError parseWorld(const std::string& text);
[[nodiscard]] WorldOrError loadWorld(const std::filesystem::path& file);

}  // namespace servers
