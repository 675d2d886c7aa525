/*
 * Reads the optional voice and video sections of the World's JSON into a World, checking names,
 * types and ranges on the way. The helpers throw at the first bad entry, and parseMediaSections
 * turns that throw into its returned fault. Voice comes before video and each value is stored as
 * soon as it is read, so values stored before a fault stay in the World.
 */
#include "WorldMedia.h"

#include <algorithm>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <string_view>

namespace servers {

namespace {

using nlohmann::json;

struct MediaSectionFault {
    WorldMediaFault fault;
};

std::uint32_t mediaNumber(const json& section, const std::string& key, const std::string& path,
                          std::uint32_t fallback, std::uint32_t min, std::uint32_t max) {
    const auto it = section.find(key);
    if (it == section.end()) {
        return fallback;
    }
    // The type test comes first because get would convert -1 or 1.5 instead of refusing it.
    // Comparing at 64 bits keeps 4294967296 from wrapping to 0 before the range test.
    if (!it->is_number_unsigned() || it->get<std::uint64_t>() < min || it->get<std::uint64_t>() > max) {
        throw MediaSectionFault{
            {path + "." + key, "not a number from " + std::to_string(min) + " to " + std::to_string(max)}};
    }
    return static_cast<std::uint32_t>(it->get<std::uint64_t>());
}

const json* mediaSection(const json& root, const std::string& key,
                         std::initializer_list<std::string_view> known) {
    const auto it = root.find(key);
    if (it == root.end()) {
        return nullptr;
    }
    if (!it->is_object()) {
        throw MediaSectionFault{{key, "not an object"}};
    }
    for (const auto& [name, value] : it->items()) {
        (void)value;
        // A misspelt key is refused here; otherwise its setting would quietly get the default.
        if (std::find(known.begin(), known.end(), name) == known.end()) {
            throw MediaSectionFault{{key + "." + name, "no such entry"}};
        }
    }
    return &*it;
}

}  // namespace

std::optional<WorldMediaFault> parseMediaSections(const json& root, World& world) {
    try {
        // A missing section leaves the World's fields as they are, while an empty one sets the
        // defaults, here 1024.
        if (const json* voice = mediaSection(root, "voice", {"resend_history"})) {
            world.voice.resendHistory = mediaNumber(*voice, "resend_history", "voice", 1024, 1, 65536);
        }
        if (const json* video =
                mediaSection(root, "video", {"anchor", "clip", "frame_rate", "free_gift_seconds"})) {
            world.video.anchor = mediaNumber(*video, "anchor", "video", 20002, 10000, UINT32_MAX);
            world.video.frameRate = mediaNumber(*video, "frame_rate", "video", 15, 1, 60);
            world.video.freeGiftSeconds = mediaNumber(*video, "free_gift_seconds", "video", 0, 0, UINT32_MAX);
            if (const auto clip = video->find("clip"); clip != video->end()) {
                if (!clip->is_string()) {
                    throw MediaSectionFault{{"video.clip", "not a text"}};
                }
                world.video.clip = clip->get<std::string>();
            }
        }
    } catch (const MediaSectionFault& e) {
        return e.fault;
    }
    return std::nullopt;
}

}  // namespace servers
