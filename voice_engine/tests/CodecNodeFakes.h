// Scripted codecs, a recording sink node and buffer helpers shared by the codec node tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "DatBuf.h"
#include "Node.h"
#include "NodeCmd.h"
#include "audiocodec/AudioCodec.h"
#include "framework/CodecFactory.h"

namespace codecnode {

// What the scripted codecs do, and a log of what was asked of them. Log lines name the codec as
// "<type>@<rate>": "init 6@16000 br=18000 ch=1", "encode 6@16000 640", "param 6@16000 0=1",
// "decode 6@16000 60", "lost 6@16000 0".
struct CodecScript {
    std::vector<std::string> log;
    std::set<int> failCreate;  // types the factories refuse
    std::set<int> failInit;    // types whose Init fails
    int encodeFailures = 0;    // the next this many encodes fail
    int encodeLength = 30;     // bytes per encoded packet; 0: still collecting
    int decodeShortBy = 0;     // bytes fewer than a frame that a decode delivers
    bool decodeFails = false;
    bool conceal = true;

    CodecFactories Factories();
    void Clear() { log.clear(); }
    // Logs the Init of a scripted codec; whether it succeeds.
    bool ScriptedInit(int type, int rate, int bitRate, int channels);
};

inline std::string CodecName(int type, int rate) {
    return std::to_string(type) + "@" + std::to_string(rate);
}

inline bool CodecScript::ScriptedInit(int type, int rate, int bitRate, int channels) {
    log.push_back("init " + CodecName(type, rate) + " br=" + std::to_string(bitRate) +
                  " ch=" + std::to_string(channels));
    return failInit.count(type) == 0;
}

class ScriptedEnc final : public audiocodec::CAudioEnc {
public:
    ScriptedEnc(CodecScript& script, int type) : m_script(script), m_type(type) {}

    bool Init(int rate, int bitRate, int channels, int bits) override {
        StoreFormat(rate, bitRate, channels, bits);
        m_initialised = m_script.ScriptedInit(m_type, rate, bitRate, channels);
        return m_initialised;
    }
    bool Encode(const std::uint8_t*, int length, std::uint8_t* out, int* outLength) override {
        m_script.log.push_back("encode " + CodecName(m_type, m_sampleRate) + " " + std::to_string(length));
        if (m_script.encodeFailures > 0) {
            --m_script.encodeFailures;
            return false;
        }
        *outLength = m_script.encodeLength;
        if (m_script.encodeLength > 0) {
            out[0] = static_cast<std::uint8_t>(m_type);
        }
        return true;
    }
    int SetParam(int id, int value) override {
        m_script.log.push_back("param " + CodecName(m_type, m_sampleRate) + " " + std::to_string(id) + "=" +
                               std::to_string(value));
        return 0;
    }

private:
    CodecScript& m_script;
    int m_type;
};

// The byte a scripted decoder writes at offset i: never 0, so silence is told apart.
inline std::uint8_t PatternByte(int i) {
    return static_cast<std::uint8_t>((i % 127) + 1);
}

class ScriptedDec final : public audiocodec::CAudioDec {
public:
    ScriptedDec(CodecScript& script, int type) : m_script(script), m_type(type) {
        m_conceal = script.conceal;
    }

    bool Init(int rate, int bitRate, int channels, int bits) override {
        StoreFormat(rate, bitRate, channels, bits);
        m_initialised = m_script.ScriptedInit(m_type, rate, bitRate, channels);
        return m_initialised;
    }
    bool Decode(const std::uint8_t* data, int length, std::uint8_t* pcm, int* pcmLength) override {
        m_script.log.push_back((data == nullptr ? "lost " : "decode ") + CodecName(m_type, m_sampleRate) +
                               " " + std::to_string(length));
        if (m_script.decodeFails) {
            return false;
        }
        // Like the AAC+ codec, a lost access unit leaves the PCM as it was.
        if (m_type == audiocodec::kCodecTypeAacPlus && data == nullptr) {
            return true;
        }
        const int frame = m_type == audiocodec::kCodecTypeAacPlus
                              ? 8192
                              : audiocodec::PcmFrameBytes(m_sampleRate, m_channels, 16);
        const int delivered = std::min(frame - m_script.decodeShortBy, *pcmLength);
        for (int i = 0; i < delivered; ++i) {
            pcm[i] = PatternByte(i);
        }
        *pcmLength = delivered;
        return true;
    }

private:
    CodecScript& m_script;
    int m_type;
};

inline CodecFactories CodecScript::Factories() {
    CodecFactories factories;
    factories.encoder = [this](int type, audiocodec::IAudioEnc** out) {
        if (failCreate.count(type) != 0) {
            return 0;
        }
        *out = new ScriptedEnc(*this, type);
        return 1;
    };
    factories.decoder = [this](int type, audiocodec::IAudioDec** out) {
        if (failCreate.count(type) != 0) {
            return 0;
        }
        *out = new ScriptedDec(*this, type);
        return 1;
    };
    return factories;
}

// What a node passed on, copied at the time.
struct Seen {
    const CDatBuf* buffer = nullptr;  // identity only
    std::vector<std::uint8_t> bytes;
    std::uint32_t flags = 0;
    std::uint32_t seq = 0;
    std::uint32_t time = 0;
    std::int32_t rate = 0;
    std::int32_t channels = 0;
    std::int32_t codecId = 0;
    std::int32_t typeRate = 0;
    std::uint32_t uidLow = 0;
    std::uint32_t uidHigh = 0;
};

class SinkNode final : public TNode {
public:
    SinkNode() : TNode("PlayMix") {}

    int Process(CDatBuf* buffer) override {
        Seen entry;
        entry.buffer = buffer;
        if (buffer != nullptr) {
            const auto view = buffer->View();
            entry.bytes.assign(view.begin(), view.end());
            entry.flags = buffer->GetFlags();
            entry.seq = buffer->GetSeq();
            entry.time = buffer->GetTime();
            buffer->GetFormat(&entry.rate, &entry.channels);
            if (const CParStrmType* type = buffer->StrmType()) {
                entry.codecId = type->GetCodecId();
                entry.typeRate = type->Details().sampleRate;
            }
            buffer->GetSource(&entry.uidLow, &entry.uidHigh);
        }
        seen.push_back(std::move(entry));
        return 0;
    }
    int DoCmd(CDatBuf* command) override {
        ++commands;
        return TNode::DoCmd(command);
    }

    std::vector<Seen> seen;
    int commands = 0;
};

// An orphan buffer holding bytes, with a stream type of this codec id and format when codecId is
// not 0.
inline CRefPtr<CDatBuf> MakeFrame(std::vector<std::uint8_t> bytes, std::uint32_t flags,
                                  std::int32_t codecId = 0, std::int32_t typeRate = 0,
                                  std::int32_t typeChannels = 0) {
    CRefPtr<CDatBuf> buffer;
    EXPECT_EQ(CDatBuf::Create(buffer), 0);
    CRefPtr<CDatBlk> block;
    EXPECT_EQ(CDatBlk::Create(block, std::max<std::int32_t>(10240, static_cast<std::int32_t>(bytes.size()))),
              0);
    if (!bytes.empty()) {
        std::memcpy(block->Data(), bytes.data(), bytes.size());
    }
    buffer->SetBlk(block.Get(), 0, static_cast<std::int32_t>(bytes.size()));
    buffer->SetFlags(flags);
    if (codecId != 0) {
        CRefPtr<CParStrmType> type;
        EXPECT_EQ(
            CParStrmType::MakeAudioType(type, codecId, typeRate, typeChannels, 16, kFrameDuration20Ms, 0), 0);
        buffer->SetStrmType(type.Get());
    }
    return buffer;
}

// A PCM frame of `bytes` bytes whose samples are all `sample`.
inline CRefPtr<CDatBuf> MakePcm(int bytes, std::int16_t sample = 1000) {
    std::vector<std::uint8_t> pcm(static_cast<std::size_t>(bytes));
    for (std::size_t i = 0; i + 1 < pcm.size(); i += 2) {
        std::memcpy(&pcm[i], &sample, 2);
    }
    return MakeFrame(std::move(pcm), 0);
}

// A command record in its own buffer.
template <class Param>
CRefPtr<CDatBuf> MakeRecord(std::int32_t id, const char* target, Param param) {
    CRefPtr<CDatBuf> buffer = MakeFrame(std::vector<std::uint8_t>(kCommandRecordSize), 0);
    EXPECT_EQ(MakeCmd(buffer.Get(), id, "engine", 0, target, 0, param), 0);
    return buffer;
}

inline CRefPtr<CDatBuf> MakeBlockRecord(std::int32_t id, const char* target,
                                        const std::vector<std::uint8_t>& block) {
    CRefPtr<CDatBuf> buffer = MakeFrame(std::vector<std::uint8_t>(kCommandRecordSize), 0);
    EXPECT_EQ(MakeCmd(buffer.Get(), id, "engine", 0, target, 0, block.data(),
                      static_cast<std::int32_t>(block.size())),
              0);
    return buffer;
}

}  // namespace codecnode
