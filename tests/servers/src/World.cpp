/*
 * Turns a JSON world file into a checked World, or into one error text that names the faulty
 * entry. loadWorld reads the file and hands its text to parseWorld, which runs build and turns the
 * first WorldFault thrown into that text. build works in dependency order: rooms come before the
 * accounts that list them, and references to entries that may come later are checked in separate
 * passes once those lists are full. The lookups at the end scan the same lists, and build uses
 * them too, to find duplicates and dangling ids.
 */
#include "servers/World.h"

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "WorldMedia.h"

namespace servers {

namespace {

using nlohmann::json;

// A fault in the file, with the path of the entry that holds it.
struct WorldFault {
    // Built up by the callers as they descend, for example "rooms[2].members[0].uin".
    std::string path;
    std::string what;
};

// Decodes hex text into exactly size bytes, or throws. Spaces are skipped wherever they stand,
// even between the two digits of a byte. A missing key reaches here as a JSON null and fails the
// string test.
std::vector<std::uint8_t> hexBytes(const json& value, const std::string& path, std::size_t size) {
    if (!value.is_string()) {
        throw WorldFault{path, "not a hex text"};
    }
    const std::string text = value.get<std::string>();
    std::vector<std::uint8_t> out;
    // The first digit of a byte waits here, and -1 means none is waiting. For "4f", 4 is held,
    // then 4 << 4 | 15 gives 79.
    int high = -1;
    for (const char c : text) {
        if (c == ' ') {
            continue;
        }
        int nibble = -1;
        if (c >= '0' && c <= '9') {
            nibble = c - '0';
        } else if (c >= 'a' && c <= 'f') {
            nibble = c - 'a' + 10;
        } else if (c >= 'A' && c <= 'F') {
            nibble = c - 'A' + 10;
        } else {
            throw WorldFault{path, "not a hex text"};
        }
        if (high < 0) {
            high = nibble;
        } else {
            out.push_back(static_cast<std::uint8_t>(high << 4 | nibble));
            high = -1;
        }
    }
    // A digit still waiting means an odd count, so "abc" is refused even when one byte is wanted.
    if (high >= 0 || out.size() != size) {
        throw WorldFault{path, "must be " + std::to_string(size) + " bytes"};
    }
    return out;
}

// Reads an unsigned number no larger than max. The fallback serves only an absent key and is not
// compared with max; a key that is present with null, a negative number or a fraction is a fault.
// Callers that narrow the result pass a max that fits the smaller type.
std::uint32_t number(const json& object, const std::string& key, const std::string& path,
                     std::optional<std::uint32_t> fallback = std::nullopt, std::uint32_t max = UINT32_MAX) {
    const auto it = object.find(key);
    if (it == object.end()) {
        if (fallback) {
            return *fallback;
        }
        throw WorldFault{path + "." + key, "missing"};
    }
    // The value is compared as 64 bits before it is narrowed, so 4294967296 is refused instead of
    // wrapping to 0.
    if (!it->is_number_unsigned() || it->get<std::uint64_t>() > max) {
        throw WorldFault{path + "." + key, "not a number from 0 to " + std::to_string(max)};
    }
    return static_cast<std::uint32_t>(it->get<std::uint64_t>());
}

std::string text(const json& object, const std::string& key, const std::string& path,
                 std::optional<std::string> fallback = std::nullopt) {
    const auto it = object.find(key);
    if (it == object.end()) {
        if (fallback) {
            return *fallback;
        }
        throw WorldFault{path + "." + key, "missing"};
    }
    if (!it->is_string()) {
        throw WorldFault{path + "." + key, "not a text"};
    }
    return it->get<std::string>();
}

// Null counts as absent here, unlike in text(). An empty string is still a present value, so the
// caller can tell "" from no entry.
std::optional<std::string> optionalText(const json& object, const std::string& key, const std::string& path) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) {
        return std::nullopt;
    }
    return text(object, key, path);
}

// An absent key gives an empty list. Order and repeated values are kept, and whether the ids exist
// is left to later checks in build.
std::vector<std::uint32_t> numbers(const json& object, const std::string& key, const std::string& path) {
    const auto it = object.find(key);
    if (it == object.end()) {
        return {};
    }
    if (!it->is_array()) {
        throw WorldFault{path + "." + key, "not a list"};
    }
    std::vector<std::uint32_t> out;
    for (std::size_t i = 0; i < it->size(); ++i) {
        const auto& v = (*it)[i];
        if (!v.is_number_unsigned() || v.get<std::uint64_t>() > UINT32_MAX) {
            throw WorldFault{path + "." + key + "[" + std::to_string(i) + "]", "not a number"};
        }
        out.push_back(static_cast<std::uint32_t>(v.get<std::uint64_t>()));
    }
    return out;
}

// A list of objects.
const json& list(const json& root, const std::string& key) {
    // The result is a reference into root, so root must outlive it. Each element is known to be an
    // object on return, which lets build look up keys in it directly.
    const auto it = root.find(key);
    if (it == root.end() || !it->is_array()) {
        throw WorldFault{key, "missing or not a list"};
    }
    for (std::size_t i = 0; i < it->size(); ++i) {
        if (!(*it)[i].is_object()) {
            throw WorldFault{key + "[" + std::to_string(i) + "]", "not an object"};
        }
    }
    return *it;
}

WorldAudio audioOf(const json& object, const std::string& path) {
    if (!object.is_object()) {
        throw WorldFault{path, "not an object"};
    }
    WorldAudio audio;
    // The fallbacks are the defaults WorldAudio starts with, so a section may give just the values
    // it changes. The checks below run on the merged result.
    audio.sampleRate = number(object, "sample_rate", path, audio.sampleRate);
    audio.channels = number(object, "channels", path, audio.channels);
    audio.codec = number(object, "codec", path, audio.codec);
    audio.bitrate = number(object, "bitrate", path, audio.bitrate);
    static constexpr std::uint32_t kRates[] = {8000, 16000, 24000, 32000, 44100, 48000};
    if (std::find(std::begin(kRates), std::end(kRates), audio.sampleRate) == std::end(kRates)) {
        throw WorldFault{path + ".sample_rate", "not a rate the engine plays"};
    }
    if (audio.channels != 1 && audio.channels != 2) {
        throw WorldFault{path + ".channels", "must be 1 or 2"};
    }
    return audio;
}

// Looks up each id among the rooms loaded so far, so build calls it only after the room list is
// complete. An empty list passes, and 0 fails because no room may have that id.
void checkRoomsExist(const World& world, const std::vector<std::uint32_t>& ids, const std::string& path) {
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (world.room(ids[i]) == nullptr) {
            throw WorldFault{path + "[" + std::to_string(i) + "]", "no room " + std::to_string(ids[i])};
        }
    }
}

// Fills a World section by section and throws WorldFault at the first fault, so a partly filled
// world is never returned. The order of the sections matters, because the checks look up entries
// in the lists already filled.
World build(const json& root) {
    if (!root.is_object()) {
        throw WorldFault{"(top)", "not an object"};
    }
    World world;
    const auto ports = root.find("ports");
    if (ports == root.end() || !ports->is_object()) {
        throw WorldFault{"ports", "missing or not an object"};
    }
    // Every known role gets an entry, 0 when the file leaves it out. The limit of 65535 makes the
    // narrowing cast lossless.
    for (const char* role : kRoleNames) {
        world.ports[role] = static_cast<std::uint16_t>(number(*ports, role, "ports", 0U, 65535));
    }
    // The loop above reads only known names, so a misspelt role would pass unnoticed as port 0;
    // this pass refuses it.
    for (const auto& [key, value] : ports->items()) {
        if (std::find_if(kRoleNames.begin(), kRoleNames.end(), [&](const char* r) { return key == r; }) ==
            kRoleNames.end()) {
            throw WorldFault{"ports." + key, "no such role"};
        }
    }
    // value() supplies null for an absent key, which hexBytes reports as a fault, so the secret is
    // required. The exact size bounds the copy that follows.
    const auto secret = hexBytes(root.value("secret", json()), "secret", 16);
    std::copy(secret.begin(), secret.end(), world.secret.begin());
    world.loginPrivateKey = hexBytes(root.value("login_private_key", json()), "login_private_key", 24);
    // An absent key leaves the optional empty. The contains() test must come first, as indexing a
    // const object by a missing key is not allowed.
    if (root.contains("log_upload_key")) {
        const auto key = hexBytes(root["log_upload_key"], "log_upload_key", 16);
        world.logUploadKey.emplace();
        std::copy(key.begin(), key.end(), world.logUploadKey->begin());
    }
    world.hellotime = number(root, "hellotime", "(top)", 10U, 3600);
    // number() has an upper limit only, so the lower one is tested here. The accepted range is 1
    // to 3600, with 10 when the key is absent.
    if (world.hellotime == 0) {
        throw WorldFault{"hellotime", "must be at least 1"};
    }

    const json& rooms = list(root, "rooms");
    for (std::size_t i = 0; i < rooms.size(); ++i) {
        const std::string path = "rooms[" + std::to_string(i) + "]";
        WorldRoom room;
        room.id = number(rooms[i], "id", path);
        room.name = text(rooms[i], "name", path);
        room.mode = number(rooms[i], "mode", path, 0U, 255);
        room.parent = number(rooms[i], "parent", path, 0U);
        room.password = optionalText(rooms[i], "password", path);
        room.micMode = static_cast<std::uint8_t>(number(rooms[i], "mic_mode", path, 0U, 2));
        room.anchor = number(rooms[i], "anchor", path, 0U);
        room.gifts = numbers(rooms[i], "gifts", path);
        room.online = number(rooms[i], "online", path, 0U);
        room.logo = number(rooms[i], "logo", path, 0U);
        if (const auto audio = rooms[i].find("audio"); audio != rooms[i].end()) {
            room.audio = audioOf(*audio, path + ".audio");
        }
        if (const auto members = rooms[i].find("members"); members != rooms[i].end()) {
            if (!members->is_array()) {
                throw WorldFault{path + ".members", "not a list"};
            }
            for (std::size_t k = 0; k < members->size(); ++k) {
                const std::string memberPath = path + ".members[" + std::to_string(k) + "]";
                if (!(*members)[k].is_object()) {
                    throw WorldFault{memberPath, "not an object"};
                }
                WorldRoomMember member;
                member.uin = number((*members)[k], "uin", memberPath);
                member.userType =
                    static_cast<std::uint8_t>(number((*members)[k], "user_type", memberPath, 1U, 255));
                room.members.push_back(member);
            }
        }
        // The room is not in the list yet, so a hit means an earlier room has the same id. Zero is
        // kept free because parent and anchor use it for "none".
        if (room.id == 0 || world.room(room.id) != nullptr) {
            throw WorldFault{path + ".id", "zero or used twice"};
        }
        world.rooms.push_back(std::move(room));
    }
    // Parents are checked after all rooms are loaded, so a sub-room may come before its main room
    // in the file. The parent must have no parent itself, which limits nesting to two levels and
    // rules out cycles: a room 7 with parent 7 fails because its parent is not 0.
    for (std::size_t i = 0; i < world.rooms.size(); ++i) {
        const auto parent = world.rooms[i].parent;
        if (parent != 0 && (world.room(parent) == nullptr || world.room(parent)->parent != 0)) {
            throw WorldFault{"rooms[" + std::to_string(i) + "].parent", "not a main room"};
        }
    }

    // The whole section may be absent, but list() refuses it if it is present and not an array.
    if (root.contains("gifts")) {
        const json& gifts = list(root, "gifts");
        for (std::size_t i = 0; i < gifts.size(); ++i) {
            const std::string path = "gifts[" + std::to_string(i) + "]";
            WorldGift gift;
            gift.id = number(gifts[i], "id", path);
            gift.name = text(gifts[i], "name", path);
            gift.price = number(gifts[i], "price", path);
            if (gifts[i].contains("colour")) {
                const auto rgb = hexBytes(gifts[i]["colour"], path + ".colour", 3);
                // Packs the three bytes with the first one highest: "ff8000" becomes 0xff8000.
                // Without a colour the gift keeps its default.
                gift.colour = static_cast<std::uint32_t>(rgb[0]) << 16 |
                              static_cast<std::uint32_t>(rgb[1]) << 8 | rgb[2];
            }
            if (gift.id == 0 || world.gift(gift.id) != nullptr) {
                throw WorldFault{path + ".id", "zero or used twice"};
            }
            world.gifts.push_back(std::move(gift));
        }
    }
    if (const auto audio = root.find("audio"); audio != root.end()) {
        world.audio = audioOf(*audio, "audio");
    }

    const json& accounts = list(root, "accounts");
    for (std::size_t i = 0; i < accounts.size(); ++i) {
        const std::string path = "accounts[" + std::to_string(i) + "]";
        WorldAccount account;
        account.uin = number(accounts[i], "uin", path);
        account.password = text(accounts[i], "password", path);
        account.nickname = text(accounts[i], "nickname", path);
        account.pictureCode = optionalText(accounts[i], "picture_code", path);
        account.logDays = number(accounts[i], "log_days", path, 0U);
        account.ownRooms = numbers(accounts[i], "own_rooms", path);
        account.favourites = numbers(accounts[i], "favourites", path);
        account.balance = number(accounts[i], "balance", path, 0U);
        account.sex = static_cast<std::uint8_t>(number(accounts[i], "sex", path, 0U, 2));
        // The record is optional, but once present it must have a name; the signature may be left
        // out and is then empty. A record that is not an object has no keys to find, so it fails
        // as a missing name.
        if (const auto record = accounts[i].find("record"); record != accounts[i].end()) {
            account.recordName = text(*record, "name", path + ".record");
            account.signature = optionalText(*record, "signature", path + ".record").value_or("");
        }
        account.anchors = numbers(accounts[i], "anchors", path);
        account.tickets = number(accounts[i], "tickets", path, 0U);
        account.followers = number(accounts[i], "followers", path, 0U);
        account.profile = optionalText(accounts[i], "profile", path).value_or("");
        // As with rooms, this must run before the push below, or the account would find itself and
        // count as a duplicate.
        if (account.uin < 10000 || world.account(account.uin) != nullptr) {
            throw WorldFault{path + ".uin", "below 10000 or used twice"};
        }
        if (account.password.empty()) {
            throw WorldFault{path + ".password", "empty"};
        }
        // Rooms are complete by now, so these lists can be checked at once; the anchors name other
        // accounts and wait for the next pass.
        checkRoomsExist(world, account.ownRooms, path + ".own_rooms");
        checkRoomsExist(world, account.favourites, path + ".favourites");
        world.accounts.push_back(std::move(account));
    }

    // With every account loaded, an anchor may stand later in the file than the account that
    // follows it.
    for (std::size_t i = 0; i < world.accounts.size(); ++i) {
        const WorldAccount& account = world.accounts[i];
        const std::string path = "accounts[" + std::to_string(i) + "]";
        for (std::size_t k = 0; k < account.anchors.size(); ++k) {
            if (world.account(account.anchors[k]) == nullptr) {
                throw WorldFault{path + ".anchors[" + std::to_string(k) + "]",
                                 "no account " + std::to_string(account.anchors[k])};
            }
        }
        // Comparing with earlier accounts only covers each pair once and blames the later one. The
        // recordName test is needed because two absent names would compare equal.
        for (std::size_t k = 0; k < i; ++k) {
            if (account.recordName && world.accounts[k].recordName == account.recordName) {
                throw WorldFault{path + ".record.name", "used twice"};
            }
        }
    }

    // Rooms were read before accounts and gifts, so what they refer to is checked only now. An
    // anchor of 0 means none and is skipped, while a member's uin must name an account.
    for (std::size_t i = 0; i < world.rooms.size(); ++i) {
        const WorldRoom& room = world.rooms[i];
        const std::string path = "rooms[" + std::to_string(i) + "]";
        for (std::size_t k = 0; k < room.members.size(); ++k) {
            if (world.account(room.members[k].uin) == nullptr) {
                throw WorldFault{path + ".members[" + std::to_string(k) + "].uin",
                                 "no account " + std::to_string(room.members[k].uin)};
            }
        }
        if (room.anchor != 0 && world.account(room.anchor) == nullptr) {
            throw WorldFault{path + ".anchor", "no account " + std::to_string(room.anchor)};
        }
        for (std::size_t k = 0; k < room.gifts.size(); ++k) {
            if (world.gift(room.gifts[k]) == nullptr) {
                throw WorldFault{path + ".gifts[" + std::to_string(k) + "]",
                                 "no gift " + std::to_string(room.gifts[k])};
            }
        }
    }

    const json& categories = list(root, "categories");
    for (std::size_t i = 0; i < categories.size(); ++i) {
        const std::string path = "categories[" + std::to_string(i) + "]";
        WorldCategory category;
        category.id = number(categories[i], "id", path);
        // Taken from the position in the file, counting from 1, so reordering the categories
        // changes it even when the ids stay the same.
        category.subType = static_cast<std::uint32_t>(i + 1);
        category.name = text(categories[i], "name", path);
        category.rooms = numbers(categories[i], "rooms", path);
        for (const auto& earlier : world.categories) {
            if (earlier.id == category.id) {
                throw WorldFault{path + ".id", "used twice"};
            }
        }
        if (category.id <= 1) {
            throw WorldFault{path + ".id", "0 and 1 are not category ids (1 is the recommended list)"};
        }
        checkRoomsExist(world, category.rooms, path + ".rooms");
        world.categories.push_back(std::move(category));
    }
    // An absent list is allowed and leaves no recommended rooms.
    world.recommended = numbers(root, "recommended", "(top)");
    checkRoomsExist(world, world.recommended, "recommended");
    // The media parser returns its fault instead of throwing it, so it is rethrown here to reach
    // the same handler in parseWorld. The call comes after rooms, gifts and accounts are filled in
    // the world it receives.
    if (auto fault = parseMediaSections(root, world)) {
        throw WorldFault{fault->path, fault->what};
    }
    // Without this section the update defaults stand. Inside it each key has its own fallback, so
    // none is required.
    if (const auto update = root.find("update"); update != root.end()) {
        if (!update->is_object()) {
            throw WorldFault{"update", "not an object"};
        }
        world.update.code = number(*update, "code", "update", 0U);
        world.update.strategy = number(*update, "strategy", "update", 0U);
        world.update.features = text(*update, "features", "update", std::string());
        world.update.url = text(*update, "url", "update", std::string());
    }
    return world;
}

}  // namespace

// Returns a pointer into the vector, or null when no account has the uin. Adding to the vector may
// move its elements, so build does not keep such a pointer across a push.
const WorldAccount* World::account(std::uint32_t uin) const {
    const auto it =
        std::find_if(accounts.begin(), accounts.end(), [&](const auto& a) { return a.uin == uin; });
    return it == accounts.end() ? nullptr : &*it;
}

// During build this sees only the rooms pushed so far, which is what the duplicate check relies
// on.
const WorldRoom* World::room(std::uint32_t id) const {
    const auto it = std::find_if(rooms.begin(), rooms.end(), [&](const auto& r) { return r.id == id; });
    return it == rooms.end() ? nullptr : &*it;
}

const WorldGift* World::gift(std::uint32_t id) const {
    const auto it = std::find_if(gifts.begin(), gifts.end(), [&](const auto& g) { return g.id == id; });
    return it == gifts.end() ? nullptr : &*it;
}

// Looks for the user in the room itself, then in its main room, and the first match wins. If room
// 12 has parent 3 and the user is listed only in room 3 with type 5, asking about room 12 gives 5.
// The walk ends because build allows one level of parents.
std::uint8_t World::userTypeIn(std::uint32_t roomId, std::uint32_t uin) const {
    for (const WorldRoom* at = room(roomId); at != nullptr;
         at = at->parent != 0 ? room(at->parent) : nullptr) {
        for (const auto& member : at->members) {
            if (member.uin == uin) {
                return member.userType;
            }
        }
    }
    // An unlisted user and an unknown room both give 1, the same type a listed member has when the
    // file names none.
    return 1;
}

WorldOrError parseWorld(const std::string& text) {
    // With exceptions switched off, bad JSON yields a discarded value to test, not a throw.
    const json root = json::parse(text, nullptr, false);
    if (root.is_discarded()) {
        return {std::nullopt, "(file): not JSON"};
    }
    try {
        return {build(root), {}};
    } catch (const WorldFault& fault) {
        // Joins both halves of the fault, for example "rooms[0].id: zero or used twice".
        return {std::nullopt, fault.path + ": " + fault.what};
    }
}

WorldOrError loadWorld(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        return {std::nullopt, file.string() + ": cannot be read"};
    }
    std::ostringstream text;
    text << in.rdbuf();
    auto result = parseWorld(text.str());
    // parseWorld knows only the text, so the file name is put in front here.
    if (!result.world) {
        result.error = file.string() + ": " + result.error;
    }
    return result;
}

}  // namespace servers
