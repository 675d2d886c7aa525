/*
 * Fills an AudioConfig from an XML document or through its put and add calls, and answers lookups
 * on the result. The nested Reader turns config elements into entries, routes each param element
 * to the entry opened last, and resolves relate elements by id against the entries read so far. A
 * config must therefore come before its params and before any relate that names it. Entries are
 * shared between the lists, the Reader and the relations, so a param read late still shows through
 * a relation made earlier. engineFormatOf then reduces one relation to the format values for the
 * engine.
 */
#include "room/AudioConfig.h"

#include <algorithm>
#include <climits>
#include <string_view>

#include "LeadingInteger.h"
#include "platform/XmlEvents.h"

namespace room {

namespace {

// Folds only A to Z, so bytes outside ASCII must match exactly. The size test comes first because
// std::equal here takes no end for b and would read past a shorter one.
bool sameTextIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
               return lower(x) == lower(y);
           });
}

using detail::leadingInteger;

// Attribute names are matched with their case, unlike element names and type values, which go
// through sameTextIgnoringCase. With a repeated name the first one counts.
std::optional<std::string_view> attributeOf(std::span<const platform::XmlAttribute> attributes,
                                            std::string_view name) {
    for (const auto& attribute : attributes) {
        if (attribute.name == name) {
            return attribute.value;
        }
    }
    return std::nullopt;
}

// Present and not empty.
std::optional<std::string_view> filledAttributeOf(std::span<const platform::XmlAttribute> attributes,
                                                  std::string_view name) {
    auto value = attributeOf(attributes, name);
    if (value && value->empty()) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

// Keeps one piece of state between elements, m_parent. No end of element is handled, so a param is
// assigned by document order and not by nesting.
class AudioConfig::Reader final : public platform::XmlEventHandler {
public:
    explicit Reader(AudioConfig& config) : m_config(config) {}

    void startDocument() override {
        // Clearing here makes a second parse replace the earlier entries instead of adding to
        // them.
        m_config.clear();
        m_parent = std::monostate{};
    }
    void endDocument() override { m_parent = std::monostate{}; }
    void startElement(std::string_view name, std::span<const platform::XmlAttribute> attributes) override {
        if (sameTextIgnoringCase(name, "config")) {
            openConfig(attributes);
        } else if (sameTextIgnoringCase(name, "param")) {
            setParam(attributes);
        } else if (sameTextIgnoringCase(name, "relate")) {
            relate(attributes);
        }
    }

private:
    // The entry that following param elements fill; a switch set by its row, which stays put.
    using Parent =
        std::variant<std::monostate, std::shared_ptr<AudioQuality>, std::shared_ptr<JBParams>, std::size_t>;

    // Appends an entry of the kind the type names and makes it the target of the params that
    // follow. An unknown type, or a missing or empty id, adds nothing.
    void openConfig(std::span<const platform::XmlAttribute> attributes) {
        const auto type = attributeOf(attributes, "type");
        if (!type) {
            return;
        }
        if (sameTextIgnoringCase(*type, "AudioQuality")) {
            if (const auto id = filledAttributeOf(attributes, "id")) {
                auto entry = std::make_shared<AudioQuality>();
                m_config.reserveFirst(m_config.m_qualities);
                // The list and m_parent hold the same object, so the entry is stored with its
                // defaults first and filled in place by later params.
                m_config.m_qualities.push_back({leadingInteger(*id), entry});
                m_parent = entry;
            }
        } else if (sameTextIgnoringCase(*type, "JBQuality")) {
            if (const auto id = filledAttributeOf(attributes, "id")) {
                auto entry = std::make_shared<JBParams>();
                m_config.reserveFirst(m_config.m_jbConfigs);
                m_config.m_jbConfigs.push_back({leadingInteger(*id), entry});
                m_parent = entry;
            }
        } else if (sameTextIgnoringCase(*type, "AudioSwitch")) {
            if (const auto roomType = filledAttributeOf(attributes, "RoomType")) {
                m_config.addSwitcher(AudioSwitcher(leadingInteger(*roomType)));
                // Switches are stored by value, and a growing list may move them, so a row number
                // is kept instead of a pointer. It must be taken after the append: with two
                // switches already present, the new one is row 2.
                m_parent = m_config.m_switchers.size() - 1;
            }
        }
    }

    // The kind of m_parent is tested before the param name, because one name can mean different
    // things: CanUseAEC is a number under JBQuality and a flag under AudioSwitch. Params before
    // the first entry, and names unknown to the current kind, are ignored. For flags any value but
    // 0 is true.
    void setParam(std::span<const platform::XmlAttribute> attributes) {
        const auto type = filledAttributeOf(attributes, "type");
        const auto text = filledAttributeOf(attributes, "value");
        if (!type || !text) {
            return;
        }
        const std::int32_t value = leadingInteger(*text);
        const auto is = [&](std::string_view name) { return sameTextIgnoringCase(*type, name); };
        if (auto* quality = std::get_if<std::shared_ptr<AudioQuality>>(&m_parent)) {
            AudioQuality& entry = **quality;
            if (is("SampleRate")) {
                entry.sampleRate = value;
            } else if (is("Channels")) {
                entry.channels = value;
            } else if (is("AutoCodec")) {
                entry.autoCodec = value != 0;
            } else if (is("AutoBitRate")) {
                entry.autoBitrate = value != 0;
            } else if (is("CodecType")) {
                entry.codecType = value;
            } else if (is("BitRate")) {
                entry.bitrate = value;
            }
        } else if (auto* jb = std::get_if<std::shared_ptr<JBParams>>(&m_parent)) {
            // The servers' documents name the two delays after switches; no reader uses them.
            JBParams& entry = **jb;
            if (is("JitterDelayDefault")) {
                entry.defaultDelay = value;
            } else if (is("CanUseAEC")) {
                entry.minDelay = value;
            } else if (is("EnableAGC")) {
                entry.maxDelay = value;
            }
        } else if (auto* row = std::get_if<std::size_t>(&m_parent)) {
            AudioSwitcher& entry = m_config.m_switchers[*row];
            if (is("CanViewAGC")) {
                entry.use_view_agc = value != 0;
            } else if (is("CanUseAEC")) {
                entry.use_aec = value != 0;
            } else if (is("EnableAGC")) {
                entry.enable_agc = value != 0;
            } else if (is("EnableNS")) {
                entry.enable_ns = value != 0;
            } else if (is("EnableFEC")) {
                entry.enable_fec = value != 0;
            }
        }
    }

    // Needs both ids and a type, or the relation is dropped. An id without an entry so far leaves
    // a null pointer, yet the relation is still stored with its number, so readers must test the
    // pointers.
    void relate(std::span<const platform::XmlAttribute> attributes) {
        const auto qualityId = filledAttributeOf(attributes, "AudioQualityVal");
        const auto jbId = filledAttributeOf(attributes, "JBQualityVal");
        const auto type = filledAttributeOf(attributes, "type");
        if (!qualityId || !jbId || !type) {
            return;
        }
        AudioConfigParam params;
        params.quality_index = leadingInteger(*qualityId);
        params.jb_index = leadingInteger(*jbId);
        params.quality = m_config.qualityEntry(params.quality_index);
        params.jbParams = m_config.jbEntry(params.jb_index);
        if (sameTextIgnoringCase(*type, "MicOrderFree")) {
            params.type = kConfigMicOrderFree;
        } else if (sameTextIgnoringCase(*type, "FullQuality")) {
            params.type = kConfigFullQuality;
        } else {
            // Any other filled type lands here, not just one spelling.
            params.type = kConfigMicOrderAdmin;
        }
        m_config.addConfigParams(params);
    }

    AudioConfig& m_config;
    Parent m_parent;
};

// The result is the parser's own; entries read before a failure are not taken back here.
bool AudioConfig::parseFromXml(std::span<const std::uint8_t> document) {
    Reader reader(*this);
    return platform::parseXmlEvents(document, reader);
}

template <class List>
void AudioConfig::reserveFirst(List& list) {
    // Capacity is 0 only before the first entry: clearing a vector keeps its storage, so later
    // fills skip this.
    if (list.capacity() == 0) {
        list.reserve(10);
    }
}

// The first entry with the id wins. Adding a second under the same id does not replace it, though
// both stay in the list.
std::shared_ptr<const AudioQuality> AudioConfig::qualityEntry(std::int32_t id) const {
    for (const auto& node : m_qualities) {
        if (node.index == id) {
            return node.item;
        }
    }
    return nullptr;
}

std::shared_ptr<const JBParams> AudioConfig::jbEntry(std::int32_t id) const {
    for (const auto& node : m_jbConfigs) {
        if (node.index == id) {
            return node.item;
        }
    }
    return nullptr;
}

// The pointer leads into m_defaultConfigs itself, so adding a relation or calling clear() can
// invalidate it.
const AudioConfigParam* AudioConfig::getConfigParamByType(std::int32_t type) const {
    for (const auto& params : m_defaultConfigs) {
        if (params.type == type) {
            return &params;
        }
    }
    return nullptr;
}

// Hands out a bare pointer that keeps nothing alive: it lasts only while the list, a relation or
// another holder still shares the entry. Null when the id is unknown.
const AudioQuality* AudioConfig::getAudioQuality(std::int32_t id) const {
    return qualityEntry(id).get();
}

const JBParams* AudioConfig::getJBParams(std::int32_t id) const {
    return jbEntry(id).get();
}

// Stores a copy, so later changes to the caller's object do not reach the entry.
void AudioConfig::putQuality(const AudioQuality& quality, std::int32_t id) {
    reserveFirst(m_qualities);
    m_qualities.push_back({id, std::make_shared<AudioQuality>(quality)});
}

void AudioConfig::putJBParams(const JBParams& params, std::int32_t id) {
    reserveFirst(m_jbConfigs);
    m_jbConfigs.push_back({id, std::make_shared<JBParams>(params)});
}

void AudioConfig::addSwitcher(const AudioSwitcher& switcher) {
    reserveFirst(m_switchers);
    m_switchers.push_back(switcher);
}

void AudioConfig::addConfigParams(const AudioConfigParam& params) {
    reserveFirst(m_defaultConfigs);
    m_defaultConfigs.push_back(params);
}

void AudioConfig::clear() {
    m_qualities.clear();
    m_jbConfigs.clear();
    m_switchers.clear();
    m_defaultConfigs.clear();
}

// All or nothing: without a relation, without its quality, or at a rate other than the three
// accepted, the default format is returned whole. A quality of 44100 Hz with 2 channels thus loses
// its channel count too. Channels and codec type are passed on unchecked.
EngineAudioFormat engineFormatOf(const AudioConfigParam* params) {
    EngineAudioFormat format;
    if (params == nullptr || !params->quality) {
        return format;
    }
    const AudioQuality& quality = *params->quality;
    if (quality.sampleRate != 8000 && quality.sampleRate != 16000 && quality.sampleRate != 48000) {
        return format;
    }
    format.sampleRate = quality.sampleRate;
    format.channels = quality.channels;
    format.codecType = quality.codecType;
    format.autoCodec = quality.autoCodec;
    return format;
}

}  // namespace room
