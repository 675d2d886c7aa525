#pragma once
// The servers' audio configuration: quality entries, jitter-buffer entries, switch sets and the
// parameter sets that name them, read from the XML document of proxy command 392. Built once from
// one document, then shared read-only by the room and its voice session.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "core/RoomDirectory.h"

namespace room {

struct AudioQuality {
    std::int32_t sampleRate = 0;
    std::int32_t channels = 0;
    std::int32_t bitrate = 0;
    std::int32_t codecType = 0;
    bool autoCodec = false;
    bool autoBitrate = false;
};

// Milliseconds.
struct JBParams {
    std::int32_t defaultDelay = 0;
    std::int32_t minDelay = 0;
    std::int32_t maxDelay = 0;
};

struct AudioSwitcher {
    AudioSwitcher() = default;
    explicit AudioSwitcher(std::int32_t type) : roomType(type) {}
    static AudioSwitcher initWithRoomType(std::int32_t type) { return AudioSwitcher(type); }

    std::int32_t roomType = 0;
    bool use_view_agc = false;
    bool use_aec = false;
    bool enable_agc = false;
    bool enable_ns = false;
    bool enable_fec = false;
};

// Parameter-set types, and the type a room asks for.
inline constexpr std::int32_t kConfigMicOrderAdmin = 0;
inline constexpr std::int32_t kConfigMicOrderFree = 1;
inline constexpr std::int32_t kConfigFullQuality = 2;

// Codec ability 2: full quality; else speak mode 1 or 2: mic-order management; else free mic order.
[[nodiscard]] constexpr std::int32_t configTypeOfRoom(std::int32_t codecAbility, std::int32_t micMode) {
    if (codecAbility == 2) {
        return kConfigFullQuality;
    }
    return micMode == 1 || micMode == 2 ? kConfigMicOrderAdmin : kConfigMicOrderFree;
}

struct AudioConfigParam {
    std::int32_t type = kConfigMicOrderAdmin;
    std::int32_t quality_index = 0;
    std::int32_t jb_index = 0;
    // Resolved when the set is read: none when no earlier entry had the id.
    std::shared_ptr<const AudioQuality> quality;
    std::shared_ptr<const JBParams> jbParams;
};

template <class Item>
struct IndexNode {
    std::int32_t index = 0;
    std::shared_ptr<Item> item;
};

class AudioConfig final : public core::IAudioConfig {
public:
    // Answers whether the document was read to its end without error; what was read before an
    // error stays.
    bool parseFromXml(std::span<const std::uint8_t> document);
    void parseFromXml(const core::Bytes& xml) override { (void)parseFromXml(std::span(xml)); }

    // The first with that type / id, or none.
    [[nodiscard]] const AudioConfigParam* getConfigParamByType(std::int32_t type) const;
    [[nodiscard]] const AudioQuality* getAudioQuality(std::int32_t id) const;
    [[nodiscard]] const JBParams* getJBParams(std::int32_t id) const;
    [[nodiscard]] const AudioConfigParam* getDefaultAdminConfig() const {
        return getConfigParamByType(kConfigMicOrderAdmin);
    }
    [[nodiscard]] const AudioConfigParam* getDefaultFreeConfig() const {
        return getConfigParamByType(kConfigMicOrderFree);
    }
    [[nodiscard]] const AudioConfigParam* getDefaultAllConfig() const {
        return getConfigParamByType(kConfigFullQuality);
    }

    void putQuality(const AudioQuality& quality, std::int32_t id);
    void putJBParams(const JBParams& params, std::int32_t id);
    void addSwitcher(const AudioSwitcher& switcher);
    void addConfigParams(const AudioConfigParam& params);
    void clear();

    [[nodiscard]] const std::vector<IndexNode<AudioQuality>>& qualities() const { return m_qualities; }
    [[nodiscard]] const std::vector<IndexNode<JBParams>>& jbConfigs() const { return m_jbConfigs; }
    [[nodiscard]] const std::vector<AudioSwitcher>& switchers() const { return m_switchers; }
    [[nodiscard]] const std::vector<AudioConfigParam>& defaultConfigs() const { return m_defaultConfigs; }

    // The document reader fills the tables through these.
    class Reader;

private:
    template <class List>
    static void reserveFirst(List& list);
    [[nodiscard]] std::shared_ptr<const AudioQuality> qualityEntry(std::int32_t id) const;
    [[nodiscard]] std::shared_ptr<const JBParams> jbEntry(std::int32_t id) const;

    std::vector<IndexNode<AudioQuality>> m_qualities;
    std::vector<IndexNode<JBParams>> m_jbConfigs;
    std::vector<AudioSwitcher> m_switchers;
    std::vector<AudioConfigParam> m_defaultConfigs;
};

// The values the engine takes from a parameter set.
struct EngineAudioFormat {
    std::int32_t sampleRate = 48000;
    std::int32_t channels = 2;
    std::int32_t codecType = 4106;
    bool autoCodec = false;
    friend bool operator==(const EngineAudioFormat&, const EngineAudioFormat&) = default;
};

// The set's quality; the defaults for no set, a set without quality, or a sample rate the engine
// cannot pack (only 8000, 16000 and 48000 Hz).
[[nodiscard]] EngineAudioFormat engineFormatOf(const AudioConfigParam* params);

}  // namespace room
