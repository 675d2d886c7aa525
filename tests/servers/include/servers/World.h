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
};

struct WorldRoom {
    std::uint32_t id = 0;
    std::string name;
    std::uint32_t mode = 0;
    // Sub-rooms have a parent; a password closes one.
    std::uint32_t parent = 0;
    std::optional<std::string> password;
};

struct WorldCategory {
    // The category's recommendation type; 1 is the hall's recommended list.
    std::uint32_t id = 0;
    std::string name;
    std::vector<std::uint32_t> rooms;
};

// Role names and their listening ports (0: any free port).
inline constexpr std::array<const char*, 10> kRoleNames = {
    "login",      "login_http",  "login_transfer", "directory", "proxy",
    "statistics", "join_events", "log_upload",     "voice",     "video"};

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
};

struct World {
    std::map<std::string, std::uint16_t> ports;
    // The 16-byte secret the suite seals signatures under.
    std::array<std::uint8_t, 16> secret{};
    // The login server's 24-byte private scalar.
    std::vector<std::uint8_t> loginPrivateKey;
    // Seconds between the client's heartbeats, as the proxy's login reply announces it.
    std::uint32_t hellotime = 10;
    std::vector<WorldAccount> accounts;
    std::vector<WorldCategory> categories;
    std::vector<WorldRoom> rooms;
    std::vector<std::uint32_t> recommended;
    // Voice and video servers.
    WorldVoice voice;
    WorldVideo video;

    [[nodiscard]] const WorldAccount* account(std::uint32_t uin) const;
    [[nodiscard]] const WorldRoom* room(std::uint32_t id) const;
};

// The world of a JSON text, or the first fault naming its path ("accounts[1].uin: ...").
struct WorldOrError {
    std::optional<World> world;
    std::string error;
};
[[nodiscard]] WorldOrError parseWorld(const std::string& text);
[[nodiscard]] WorldOrError loadWorld(const std::filesystem::path& file);

}  // namespace servers
