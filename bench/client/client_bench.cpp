// What the client's real-time work costs beside a floor that makes only its codec calls.
//
// Ours: the client's voice session (session loops, voice channel, engine on the headless client's
// own real-time virtual sound device, microphone and loudspeaker) joined to the fake voice server on
// loopback, and in the video case the live video player too, on a main loop of its own as the
// client has. The other members (a talker in the free room, the anchor in the video room, both real
// voice sessions talking the bundled speech sample in 5-s spurts) and the servers run in a child
// process, so that this process holds only ours, the floor and the idle controller.
//
// The floor, on one thread beside ours in the same seconds, making the codec calls of what ours
// sends and hears: raw libopus at 16 kHz mono, 24 kbit/s, complexity 10 (the engine's settings), one
// 20-ms frame per 20 ms, encoding during our own spurts (5 s of every 10) and decoding during the
// talker's; in the video room the anchor's engine sends the AAC core of its video sync mode (mono,
// 24 kHz, 32 kbit/s) all the time, silence between its spurts, which the floor decodes with
// libavcodec frame by frame, beside libavcodec's H.264 decode and libyuv's I420ToRAW of the room's
// 320x240 stream at its 15 frames a second.
// The floor does none of the work the client does beyond the codecs (converting a channel whose
// format differs from the device's 16 kHz mono, noise suppression and gain control, jitter
// buffering, mixing, the network): the ratio is what all of that costs on top of the codecs.
//
// The floor's calls run on one thread, which the network never wakes; ours takes received voice,
// stream pieces and pictures from thread to thread as the client's design has it (the voice
// session's loop, the download, the decoder, the display, the main loop). A second reference adds
// that design's hand-overs to the floor: beside it, threads that only pass a token to each other
// through an eventfd, one thread per hop, at the rates ours meets them (a pacer thread, not
// counted, stands for the network). Its ratio is what ours costs beyond the codecs and the
// hand-overs; on a machine where a thread's wake is dear, the hand-overs are most of the gap.
//
// Each run measures CPU time (user + system, from the kernel's per-thread counters) of ours and
// of the floor over the same wall-clock window; the cases take turns run by run, and the medians of
// the runs are printed with the ratio ours / floor and ours per thread.
//
//   client_bench [--seconds N (30)] [--runs R (5)] [--cases talk,listen,video]
#include <opus/opus.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
}
#include <libyuv/convert_argb.h>

#include "HeadlessAudio.h"
#include "SoundFiles.h"
#include "ThreadCpu.h"
#include "TwoVoiceSessions.h"
#include "peers/StreamPeer.h"
#include "platform/Http.h"
#include "platform/Net.h"
#include "platform/NotificationCenter.h"
#include "room/AudioConfig.h"
#include "video/VideoManager.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kOurUin = 10001;
constexpr std::uint32_t kTalkerUin = 20001;
constexpr std::uint32_t kAnchorUin = 20002;
constexpr std::uint32_t kFreeRoom = 30001;
constexpr std::uint32_t kVideoRoom = 30030;
constexpr auto kSpurt = 5s;
constexpr int kVideoFrameRate = 15;
constexpr int kOpusRate = 16000;
constexpr int kOpusFrame = kOpusRate / 50;
constexpr int kOpusBitRate = 24000;
constexpr int kOpusComplexity = 10;
constexpr int kOpusLossPercent = 5;
// The anchor's engine in video sync sends AAC: a mono core at half of 48 kHz, 32 kbit/s, one frame
// of 1024 core samples per access unit.
constexpr int kAacCoreRate = 24000;
constexpr int kAacBitRate = 32000;
constexpr int kAacFrame = 1024;
constexpr const char* kFloorThread = "floor";

const std::string kSpeechFile = std::string(VR_SOURCE_DIR) + "/voice_engine/tests/data/codec/speech16k.wav";
const std::string kVideoFile = std::string(VR_SOURCE_DIR) + "/tests/fixtures/video/testsrc2_320x240.stream";

// The rooms' audio as the demo servers configure it: Opus at 16 kHz mono.
room::RoomVoiceSnapshot roomAudio() {
    auto config = std::make_shared<room::AudioConfig>();
    config->putQuality(room::AudioQuality{16000, 1, 0, 4102, false, false}, 1);
    for (const std::int32_t type :
         {room::kConfigFullQuality, room::kConfigMicOrderAdmin, room::kConfigMicOrderFree}) {
        room::AudioConfigParam param;
        param.type = type;
        param.quality = std::make_shared<room::AudioQuality>(*config->getAudioQuality(1));
        config->addConfigParams(param);
    }
    room::RoomVoiceSnapshot snapshot;
    snapshot.globalConfig = config;
    return snapshot;
}

// Speaker notices brought to the main loop as the headless room brings them: each change once.
class Speakers final : public room::VoiceDelegate {
public:
    explicit Speakers(platform::Loop& main) : m_main(main) {}
    void onVoiceUin(std::uint32_t uin) override { pass(uin, true); }
    void onEOSUin(std::uint32_t uin) override { pass(uin, false); }

private:
    void pass(std::uint32_t uin, bool speaking) {
        std::lock_guard lock(m_mutex);
        if (const auto [told, first] = m_told.try_emplace(uin, speaking); first || told->second != speaking) {
            told->second = speaking;
            m_main.post([shown = m_shown, uin, speaking] { (*shown)[uin] = speaking; });
        }
    }
    platform::Loop& m_main;
    std::mutex m_mutex;
    std::map<std::uint32_t, bool> m_told;  // guarded by m_mutex
    std::shared_ptr<std::map<std::uint32_t, bool>> m_shown =
        std::make_shared<std::map<std::uint32_t, bool>>();
};

// One member's voice session with its own main loop and network, as one client process has.
class Member {
public:
    enum class Talk { kNever, kSpurts, kSpurtsKeepSending };

    Member(std::uint32_t uin, std::uint32_t subRoom, std::uint16_t port, Talk talk, bool anchor)
        : m_talk(talk), m_anchor(anchor), m_uin(uin) {
        // The headless client's own microphone and loudspeaker (which records nothing here).
        app::HeadlessAudio::Options sound;
        sound.talkFile = talk != Talk::kNever ? kSpeechFile : std::string();
        app::HeadlessAudio::Made made = app::HeadlessAudio::make(sound);
        if (!made.audio) {
            throw std::runtime_error(made.error);
        }
        m_audio = std::move(made.audio);
        room::SpeechEngineFactory engines = m_audio->engines();
        auto env = benchvoice::sessionEnvironment(m_main, m_network, m_reachability, m_lifecycle,
                                                  std::move(engines));
        env.roomSnapshot = [] { return roomAudio(); };
        (void)m_main.postAndWait([&] {
            m_voice = std::make_unique<room::VoiceManager>(subRoom, uin, std::move(env));
            m_voice->setDelegate(std::make_shared<Speakers>(m_main));
            m_voice->connectToServer("127.0.0.1", port);
        });
    }
    ~Member() {
        (void)m_main.postAndWait([&] {
            m_main.cancelTimers(this);
            m_voice.reset();
        });
    }
    Member(const Member&) = delete;
    Member& operator=(const Member&) = delete;

    // Joined within the limit; then the talk begins.
    bool start(std::chrono::seconds limit = 10s) {
        const auto until = Clock::now() + limit;
        while (!m_voice->joined() && Clock::now() < until) {
            std::this_thread::sleep_for(5ms);
        }
        if (!m_voice->joined()) {
            return false;
        }
        if (m_talk != Talk::kNever) {
            (void)m_main.postAndWait([&] {
                m_voice->enableSpeakMode(true);
                spurt(true);
            });
        }
        return true;
    }

    platform::ThreadLoop& main() { return m_main; }
    room::VoiceManager& voice() { return *m_voice; }

private:
    // Main loop: as the headless client's spurts, the microphone and the engine's sending switch
    // together; an anchor keeps sending silence between its spurts.
    void spurt(bool on) {
        if (on) {
            m_audio->startTalking();
        } else {
            m_audio->stopTalking();
        }
        if (on) {
            (void)m_voice->startSpeak();
            if (m_anchor) {
                (void)m_voice->syncInvoke(m_uin, 0);
            }
        } else if (m_talk != Talk::kSpurtsKeepSending) {
            (void)m_voice->stopSpeak();
        }
        m_main.startTimer(kSpurt, [this, on] { spurt(!on); }, {this, "spurt"});
    }

    const Talk m_talk;
    const bool m_anchor;
    const std::uint32_t m_uin;
    platform::ThreadLoop m_main{"client main"};
    platform::NetworkService m_network;
    platform::FakeReachability m_reachability;
    platform::FakeAppLifecycle m_lifecycle;
    std::shared_ptr<app::HeadlessAudio> m_audio;
    std::unique_ptr<room::VoiceManager> m_voice;
};

// The video room's picture, taken and let go as the headless view does.
class DroppingView final : public video::VideoViewDelegate {
public:
    void onShowNoneAnchor() override {}
    void onShowLoading() override {}
    void onShowVideoLap() override {}
    void onShowVideoFrame(std::shared_ptr<const video::VideoImage>) override { m_shown.fetch_add(1); }
    [[nodiscard]] std::int64_t shown() const { return m_shown.load(); }

private:
    std::atomic<std::int64_t> m_shown{0};
};

// The live video of the video room, played beside our voice session on its main loop.
class VideoWatch {
public:
    VideoWatch(Member& member, std::string url)
        : m_main(member.main()),
          m_notifications(member.main()),
          m_client(loopback(m_resolver)),
          m_source(m_client),
          m_reachability(platform::NetworkStatus::WiFi),
          m_url(std::move(url)) {
        (void)m_main.postAndWait([&] {
            m_manager = std::make_unique<video::VideoManager>(video::VideoManagerEnvironment{
                m_main, m_notifications, m_source, m_reachability, [this] { return m_url; },
                member.voice().voiceSync(), nullptr, nullptr, nullptr, nullptr});
            m_manager->setDelegate(&m_view);
            m_manager->start(kAnchorUin);
            m_manager->play();
        });
    }
    ~VideoWatch() {
        (void)m_main.postAndWait([&] {
            m_manager->stop();
            m_manager.reset();
        });
    }
    VideoWatch(const VideoWatch&) = delete;
    VideoWatch& operator=(const VideoWatch&) = delete;

    bool firstPicture(std::chrono::seconds limit = 10s) {
        const auto until = Clock::now() + limit;
        while (m_view.shown() == 0 && Clock::now() < until) {
            std::this_thread::sleep_for(5ms);
        }
        return m_view.shown() > 0;
    }

private:
    static platform::StaticResolver& loopback(platform::StaticResolver& resolver) {
        resolver.add("127.0.0.1", {"127.0.0.1"});
        return resolver;
    }

    platform::ThreadLoop& m_main;
    platform::NotificationCenter m_notifications;
    platform::StaticResolver m_resolver;
    platform::HttpClient m_client;
    video::HttpStreamSource m_source;
    platform::FakeReachability m_reachability;
    DroppingView m_view;
    std::string m_url;
    std::unique_ptr<video::VideoManager> m_manager;  // main loop
};

// --- The other members and the servers, in a child process

struct RigAddress {
    std::uint16_t voicePort = 0;
    std::string videoUrl;
};

std::uint32_t wallStampNow() {
    return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::system_clock::now().time_since_epoch())
                                          .count());
}

// Runs until the parent closes its end of `commands`; writes "port url" on `ready` once the talker
// and the anchor talk.
int runRig(int ready, int commands) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    peers::VoicePeer voiceServer(benchvoice::kBenchKey);
    peers::LiveStreamPeer::Options options;
    options.frameRate = kVideoFrameRate;
    options.firstStamp = wallStampNow();
    peers::LiveStreamPeer pictures(peers::StreamPeer::readFile(kVideoFile), options);
    Member talker(kTalkerUin, kFreeRoom, voiceServer.port(), Member::Talk::kSpurts, false);
    Member anchor(kAnchorUin, kVideoRoom, voiceServer.port(), Member::Talk::kSpurtsKeepSending, true);
    if (!talker.start() || !anchor.start()) {
        std::fprintf(stderr, "client_bench: the other members did not join\n");
        return 1;
    }
    const std::string line = std::to_string(voiceServer.port()) + " " + pictures.url() + "\n";
    if (write(ready, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
        return 1;
    }
    char byte = 0;
    while (read(commands, &byte, 1) != 0) {
    }
    return 0;
}

// --- The floor

std::int64_t threadCpuNs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

struct OpusEncoderFree {
    void operator()(OpusEncoder* e) const { opus_encoder_destroy(e); }
};
struct OpusDecoderFree {
    void operator()(OpusDecoder* d) const { opus_decoder_destroy(d); }
};
struct AvCodecFree {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct AvFrameFree {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct AvPacketFree {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};

std::unique_ptr<OpusEncoder, OpusEncoderFree> makeEncoder() {
    int error = 0;
    std::unique_ptr<OpusEncoder, OpusEncoderFree> encoder(
        opus_encoder_create(kOpusRate, 1, OPUS_APPLICATION_VOIP, &error));
    if (error != OPUS_OK) {
        throw std::runtime_error("opus encoder");
    }
    OpusEncoder* e = encoder.get();
    opus_encoder_ctl(e, OPUS_SET_COMPLEXITY(kOpusComplexity));
    opus_encoder_ctl(e, OPUS_SET_VBR(1));
    opus_encoder_ctl(e, OPUS_SET_VBR_CONSTRAINT(0));
    opus_encoder_ctl(e, OPUS_SET_SIGNAL(OPUS_SIGNAL_VOICE));
    opus_encoder_ctl(e, OPUS_SET_BITRATE(kOpusBitRate));
    opus_encoder_ctl(e, OPUS_SET_PACKET_LOSS_PERC(kOpusLossPercent));
    return encoder;
}

// The H.264 frames of a recorded stream file: 26-byte headers, each followed by its payload.
std::vector<std::vector<std::uint8_t>> videoFrames() {
    const std::vector<std::uint8_t> bytes = peers::StreamPeer::readFile(kVideoFile);
    auto u32 = [&](std::size_t at) {
        return std::uint32_t{bytes[at]} | std::uint32_t{bytes[at + 1]} << 8 |
               std::uint32_t{bytes[at + 2]} << 16 | std::uint32_t{bytes[at + 3]} << 24;
    };
    std::vector<std::vector<std::uint8_t>> frames;
    std::size_t at = 0;
    while (at + 26 <= bytes.size()) {
        const std::size_t length = u32(at);
        if (at + 26 + length > bytes.size()) {
            break;
        }
        if (bytes[at + 8] == 2) {
            frames.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(at + 26),
                                bytes.begin() + static_cast<std::ptrdiff_t>(at + 26 + length));
        }
        at += 26 + length;
    }
    if (frames.empty()) {
        throw std::runtime_error("no video frames in " + kVideoFile);
    }
    return frames;
}

struct Duty {
    bool encode = false;        // our own spurts, Opus
    bool decodeSpurts = false;  // the talker's spurts, Opus
    bool decodeAnchor = false;  // the anchor, who keeps sending: its engine's AAC core all the time
    bool video = false;
};

std::unique_ptr<AVCodecContext, AvCodecFree> openAac(const AVCodec* codec,
                                                     const std::uint8_t* extradata = nullptr,
                                                     int extradataSize = 0) {
    std::unique_ptr<AVCodecContext, AvCodecFree> context(avcodec_alloc_context3(codec));
    AVCodecContext* c = context.get();
    c->sample_fmt = AV_SAMPLE_FMT_FLTP;
    c->sample_rate = kAacCoreRate;
    av_channel_layout_default(&c->ch_layout, 1);
    c->bit_rate = kAacBitRate;
    c->profile = FF_PROFILE_AAC_LOW;
    c->time_base = AVRational{1, kAacCoreRate};
    if (extradata != nullptr) {
        c->extradata = static_cast<std::uint8_t*>(
            av_mallocz(static_cast<std::size_t>(extradataSize) + AV_INPUT_BUFFER_PADDING_SIZE));
        std::copy_n(extradata, extradataSize, c->extradata);
        c->extradata_size = extradataSize;
    }
    if (avcodec_open2(c, codec, nullptr) < 0) {
        throw std::runtime_error("aac codec");
    }
    return context;
}

// The codec calls alone, paced as the client meets them; answers its CPU seconds over `window`
// from `go`, which it waits for after making its codecs.
class Floor {
public:
    Floor(Duty duty, const std::vector<std::int16_t>& speech16k, const std::vector<std::int16_t>& speech48k)
        : m_duty(duty), m_speech(speech16k) {
        // The packets decoded are the speech's own, encoded once beforehand.
        auto encoder = makeEncoder();
        for (std::size_t at = 0; at + kOpusFrame <= m_speech.size(); at += kOpusFrame) {
            std::vector<std::uint8_t> packet(1500);
            const int n = opus_encode(encoder.get(), &m_speech[at], kOpusFrame, packet.data(), 1500);
            packet.resize(static_cast<std::size_t>(std::max(n, 0)));
            m_packets.push_back(std::move(packet));
        }
        if (m_duty.decodeAnchor) {
            encodeAac(speech48k);
        }
        if (m_duty.video) {
            m_videoFrames = videoFrames();
        }
    }

    void run(Clock::time_point go, Clock::duration window) {
        pthread_setname_np(pthread_self(), kFloorThread);
        auto encoder = makeEncoder();
        int error = 0;
        std::unique_ptr<OpusDecoder, OpusDecoderFree> decoder(opus_decoder_create(kOpusRate, 1, &error));
        std::unique_ptr<AVCodecContext, AvCodecFree> aac;
        std::unique_ptr<AVCodecContext, AvCodecFree> video;
        std::unique_ptr<AVFrame, AvFrameFree> picture(av_frame_alloc());
        std::unique_ptr<AVPacket, AvPacketFree> packet(av_packet_alloc());
        std::vector<std::uint8_t> rgb;
        if (m_duty.decodeAnchor) {
            aac = openAac(avcodec_find_decoder(AV_CODEC_ID_AAC), m_aacConfig.data(),
                          static_cast<int>(m_aacConfig.size()));
        }
        if (m_duty.video) {
            const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
            video.reset(avcodec_alloc_context3(codec));
            if (avcodec_open2(video.get(), codec, nullptr) < 0) {
                throw std::runtime_error("h264 decoder");
            }
        }
        std::vector<std::int16_t> pcm(kOpusFrame);
        std::vector<std::uint8_t> encoded(1500);
        std::size_t speechAt = 0;
        std::size_t packetAt = 0;
        std::size_t aacAt = 0;
        std::size_t videoAt = 0;
        struct Paced {
            Clock::duration step;
            std::function<void(bool spurt)> call;
            Clock::time_point next;
        };
        std::vector<Paced> paced;
        paced.push_back(
            {20ms,
             [&](bool spurt) {
                 if (m_duty.encode && spurt) {
                     std::copy_n(m_speech.begin() + static_cast<std::ptrdiff_t>(speechAt), kOpusFrame,
                                 pcm.begin());
                     speechAt = (speechAt + kOpusFrame) % (m_speech.size() / kOpusFrame * kOpusFrame);
                     m_checksum += opus_encode(encoder.get(), pcm.data(), kOpusFrame, encoded.data(),
                                               static_cast<opus_int32>(encoded.size()));
                 }
                 if (m_duty.decodeSpurts && spurt) {
                     const auto& bytes = m_packets[packetAt];
                     packetAt = (packetAt + 1) % m_packets.size();
                     m_checksum +=
                         opus_decode(decoder.get(), bytes.data(), static_cast<opus_int32>(bytes.size()),
                                     pcm.data(), kOpusFrame, 0);
                 }
             },
             {}});
        if (m_duty.decodeAnchor) {
            paced.push_back({std::chrono::duration_cast<Clock::duration>(1s) * kAacFrame / kAacCoreRate,
                             [&](bool) {
                                 decode(*aac, *packet, *picture, m_aacPackets[aacAt]);
                                 aacAt = (aacAt + 1) % m_aacPackets.size();
                             },
                             {}});
        }
        if (m_duty.video) {
            paced.push_back({std::chrono::duration_cast<Clock::duration>(1s) / kVideoFrameRate,
                             [&](bool) {
                                 // Each picture is converted as it comes out, as ours does.
                                 decode(*video, *packet, *picture, m_videoFrames[videoAt], [&](AVFrame& out) {
                                     rgb.resize(static_cast<std::size_t>(out.width) *
                                                static_cast<std::size_t>(out.height) * 3);
                                     libyuv::I420ToRAW(out.data[0], out.linesize[0], out.data[1],
                                                       out.linesize[1], out.data[2], out.linesize[2],
                                                       rgb.data(), out.width * 3, out.width, out.height);
                                     m_checksum += rgb[rgb.size() / 2];
                                 });
                                 videoAt = (videoAt + 1) % m_videoFrames.size();
                             },
                             {}});
        }
        for (Paced& p : paced) {
            p.next = go;
        }
        std::this_thread::sleep_until(go);
        const std::int64_t startNs = threadCpuNs();
        const auto end = go + window;
        while (true) {
            Paced* due = &paced.front();
            for (Paced& p : paced) {
                due = p.next < due->next ? &p : due;
            }
            if (due->next >= end) {
                break;
            }
            std::this_thread::sleep_until(due->next);
            due->call(((due->next - go) / kSpurt) % 2 == 0);
            due->next += due->step;
        }
        m_cpuSeconds = static_cast<double>(threadCpuNs() - startNs) / 1e9;
    }

    [[nodiscard]] double cpuSeconds() const { return m_cpuSeconds; }

private:
    // One packet in; each picture or block of samples it gave is handed to `use` while `out`
    // still holds it (the receive that answers none empties `out`).
    static void decode(AVCodecContext& codec, AVPacket& packet, AVFrame& out,
                       std::vector<std::uint8_t>& bytes, const std::function<void(AVFrame&)>& use = {}) {
        packet.data = bytes.data();
        packet.size = static_cast<int>(bytes.size());
        if (avcodec_send_packet(&codec, &packet) < 0) {
            return;
        }
        while (avcodec_receive_frame(&codec, &out) == 0) {
            if (use) {
                use(out);
            }
        }
    }

    // The speech as the anchor's engine sends it between and in its spurts: its AAC core, mono at
    // half the stream's rate.
    void encodeAac(const std::vector<std::int16_t>& speech48k) {
        auto encoder = openAac(avcodec_find_encoder(AV_CODEC_ID_AAC));
        m_aacConfig.assign(encoder->extradata, encoder->extradata + encoder->extradata_size);
        std::unique_ptr<AVFrame, AvFrameFree> frame(av_frame_alloc());
        std::unique_ptr<AVPacket, AvPacketFree> packet(av_packet_alloc());
        frame->format = AV_SAMPLE_FMT_FLTP;
        frame->sample_rate = kAacCoreRate;
        frame->nb_samples = encoder->frame_size;
        av_channel_layout_default(&frame->ch_layout, 1);
        if (av_frame_get_buffer(frame.get(), 0) < 0) {
            throw std::runtime_error("aac frame");
        }
        const std::size_t step = static_cast<std::size_t>(encoder->frame_size);
        for (std::size_t at = 0; (at + step) * 2 <= speech48k.size(); at += step) {
            auto* samples = reinterpret_cast<float*>(frame->data[0]);
            for (std::size_t i = 0; i < step; ++i) {
                samples[i] = static_cast<float>(speech48k[(at + i) * 2]) / 32768.0F;
            }
            frame->pts = static_cast<std::int64_t>(at);
            if (avcodec_send_frame(encoder.get(), frame.get()) < 0) {
                break;
            }
            while (avcodec_receive_packet(encoder.get(), packet.get()) == 0) {
                m_aacPackets.emplace_back(packet->data, packet->data + packet->size);
                av_packet_unref(packet.get());
            }
        }
        if (m_aacPackets.empty()) {
            throw std::runtime_error("no aac packets");
        }
    }

    const Duty m_duty;
    const std::vector<std::int16_t>& m_speech;
    std::vector<std::vector<std::uint8_t>> m_packets;
    std::vector<std::vector<std::uint8_t>> m_videoFrames;
    std::vector<std::uint8_t> m_aacConfig;
    std::vector<std::vector<std::uint8_t>> m_aacPackets;
    double m_cpuSeconds = 0;
    // What the codecs answered, kept so that no call is left out.
    std::int64_t m_checksum = 0;
};

// --- The hand-overs

// Tokens passed along `threads` threads at `perSecond`, during the talker's spurts or all the time.
struct Chain {
    double perSecond = 0;
    int threads = 0;
    bool spurtsOnly = false;
};

// The chains' threads, started before `go` and measured over `window`: their CPU seconds, the
// pacers' excluded.
class HandOvers {
public:
    explicit HandOvers(std::vector<Chain> chains) : m_chains(std::move(chains)) {}

    void run(Clock::time_point go, Clock::duration window) {
        std::vector<std::thread> threads;
        std::vector<int> descriptors;
        std::atomic<bool> stop{false};
        std::atomic<std::int64_t> cpuNs{0};
        for (const Chain& chain : m_chains) {
            std::vector<int> hops;
            for (int i = 0; i < chain.threads; ++i) {
                hops.push_back(eventfd(0, EFD_CLOEXEC));
                descriptors.push_back(hops.back());
            }
            for (int i = 0; i < chain.threads; ++i) {
                const int in = hops[static_cast<std::size_t>(i)];
                const int out = i + 1 < chain.threads ? hops[static_cast<std::size_t>(i) + 1] : -1;
                threads.emplace_back([in, out, &stop, &cpuNs] {
                    pthread_setname_np(pthread_self(), kFloorThread);
                    const std::int64_t start = threadCpuNs();
                    pollfd wait{in, POLLIN, 0};
                    std::uint64_t token = 0;
                    while (poll(&wait, 1, -1) >= 0 && read(in, &token, sizeof token) == sizeof token &&
                           !stop.load()) {
                        if (out >= 0) {
                            token = 1;
                            (void)write(out, &token, sizeof token);
                        }
                    }
                    cpuNs.fetch_add(threadCpuNs() - start);
                });
            }
            threads.emplace_back([chain, first = hops.front(), go, window] {
                pthread_setname_np(pthread_self(), kFloorThread);
                const auto step = std::chrono::duration_cast<Clock::duration>(
                    std::chrono::duration<double>(1.0 / chain.perSecond));
                for (auto next = go; next < go + window; next += step) {
                    std::this_thread::sleep_until(next);
                    if (!chain.spurtsOnly || ((next - go) / kSpurt) % 2 == 0) {
                        const std::uint64_t token = 1;
                        (void)write(first, &token, sizeof token);
                    }
                }
            });
        }
        std::this_thread::sleep_until(go + window);
        stop.store(true);
        for (int fd : descriptors) {
            const std::uint64_t token = 1;
            (void)write(fd, &token, sizeof token);
        }
        for (std::thread& thread : threads) {
            thread.join();
        }
        for (int fd : descriptors) {
            close(fd);
        }
        m_cpuSeconds = static_cast<double>(cpuNs.load()) / 1e9;
    }

    [[nodiscard]] double cpuSeconds() const { return m_cpuSeconds; }

private:
    std::vector<Chain> m_chains;
    double m_cpuSeconds = 0;
};

// --- One measured run

enum class Case { kTalk, kListen, kVideo };

struct CaseInfo {
    Case which;
    const char* name;
    Duty floor;
    std::vector<Chain> handOvers;
};

// The talker's voice comes two frames to a datagram, which wakes the session's loop; the anchor's
// AAC one access unit to a datagram; each picture wakes the download (its piece of the stream),
// the decoder, the display and the main loop; the display also wakes for the synchronisation every
// 0.25 s.
constexpr double kVoiceDatagrams = 25;
const CaseInfo kCases[] = {
    {Case::kTalk, "talk+hear", {true, true, false, false}, {{kVoiceDatagrams, 1, true}}},
    {Case::kListen, "listen", {false, true, false, false}, {{kVoiceDatagrams, 1, true}}},
    {Case::kVideo,
     "video",
     {false, false, true, true},
     {{static_cast<double>(kAacCoreRate) / kAacFrame, 1, false}, {kVideoFrameRate, 4, false}, {4, 1, false}}},
};

struct Measured {
    double ours = 0;
    double floor = 0;
    double handOvers = 0;
    std::map<std::string, double> threads;         // ours, CPU seconds per thread name
    std::map<std::string, double> wakesPerSecond;  // ours, per thread name
};

// Ours and the floor over the same window, after ours has joined and settled.
Measured measure(const CaseInfo& info, const RigAddress& rig, std::chrono::seconds window,
                 const std::vector<std::int16_t>& speech48k, const std::vector<std::int16_t>& speech16k) {
    const bool video = info.which == Case::kVideo;
    Member ours(kOurUin, video ? kVideoRoom : kFreeRoom, rig.voicePort,
                info.which == Case::kTalk ? Member::Talk::kSpurts : Member::Talk::kNever, false);
    if (!ours.start()) {
        throw std::runtime_error("our voice session did not join");
    }
    std::unique_ptr<VideoWatch> watch;
    if (video) {
        watch = std::make_unique<VideoWatch>(ours, rig.videoUrl);
        if (!watch->firstPicture()) {
            throw std::runtime_error("no picture from the video room");
        }
    }
    Floor floor(info.floor, speech16k, speech48k);
    const auto go = Clock::now() + 1s;  // ours settles meanwhile
    HandOvers handOvers(info.handOvers);
    std::thread floorThread([&] { floor.run(go, window); });
    std::thread handOverThread([&] { handOvers.run(go, window); });
    std::this_thread::sleep_until(go);
    const auto before = voicelab::SampleThreadCpu();
    std::this_thread::sleep_until(go + window);
    const auto after = voicelab::SampleThreadCpu();
    floorThread.join();
    handOverThread.join();

    char self[16] = {};
    pthread_getname_np(pthread_self(), self, sizeof self);
    Measured result;
    result.floor = floor.cpuSeconds();
    result.handOvers = handOvers.cpuSeconds();
    const double seconds = static_cast<double>(window.count());
    for (const auto& group : voicelab::CpuSince(before, after)) {
        if (group.name == kFloorThread || group.name == self) {
            continue;
        }
        result.threads[group.name] += group.cpuMs / 1000.0;
        result.wakesPerSecond[group.name] += static_cast<double>(group.slices) / seconds;
        result.ours += group.cpuMs / 1000.0;
    }
    return result;
}

double median(std::vector<double> values) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

struct Options {
    int seconds = 30;
    int runs = 5;
    std::vector<CaseInfo> cases{std::begin(kCases), std::end(kCases)};
};

int usage(const char* why) {
    std::fprintf(
        stderr,
        "client_bench: %s\nusage: client_bench [--seconds N] [--runs R] [--cases talk,listen,video]\n", why);
    return 2;
}

std::optional<Options> parse(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        if ((arg == "--seconds" || arg == "--runs") && value != nullptr) {
            const int n = std::atoi(value);
            if (n < 1) {
                return std::nullopt;
            }
            (arg == "--seconds" ? options.seconds : options.runs) = n;
            ++i;
        } else if (arg == "--cases" && value != nullptr) {
            options.cases.clear();
            std::stringstream list(value);
            std::string name;
            while (std::getline(list, name, ',')) {
                const auto found = std::find_if(std::begin(kCases), std::end(kCases), [&](const CaseInfo& c) {
                    return std::string(c.name).rfind(name, 0) == 0;
                });
                if (found == std::end(kCases)) {
                    return std::nullopt;
                }
                options.cases.push_back(*found);
            }
            ++i;
        } else {
            return std::nullopt;
        }
    }
    return options;
}

void printThreads(const char* name, const std::vector<Measured>& runs, double seconds) {
    std::map<std::string, std::vector<double>> cpu;
    std::map<std::string, std::vector<double>> wakes;
    for (const Measured& run : runs) {
        for (const auto& [thread, value] : run.threads) {
            cpu[thread].push_back(value);
        }
        for (const auto& [thread, value] : run.wakesPerSecond) {
            wakes[thread].push_back(value);
        }
    }
    std::printf("\n%s, ours per thread (medians): CPU s, %% of a core, wake-ups per s\n", name);
    for (const auto& [thread, values] : cpu) {
        const double s = median(values);
        std::printf("  %-18s %7.3f  %5.2f%%  %6.1f\n", thread.c_str(), s, 100.0 * s / seconds,
                    median(wakes[thread]));
    }
}

}  // namespace

int main(int argc, char** argv) {
    // The codecs' notes would only break up the table.
    av_log_set_level(AV_LOG_ERROR);
    const std::optional<Options> options = parse(argc, argv);
    if (!options) {
        return usage("unknown or invalid argument");
    }
    auto speech48k = soundfiles::LoadStreamMono(kSpeechFile);
    auto speech16k = soundfiles::ReadWav(kSpeechFile);
    if (!speech48k || !speech16k || speech16k->rate != kOpusRate || speech16k->channels != 1) {
        return usage(("cannot read " + kSpeechFile + " as 16 kHz mono").c_str());
    }

    // The child is made before this process has any thread of its own.
    int ready[2];
    int commands[2];
    if (pipe(ready) != 0 || pipe(commands) != 0) {
        return usage("no pipe");
    }
    const pid_t child = fork();
    if (child == 0) {
        close(ready[0]);
        close(commands[1]);
        std::_Exit(runRig(ready[1], commands[0]));
    }
    close(ready[1]);
    close(commands[0]);
    RigAddress rig;
    {
        std::string line;
        char c = 0;
        while (read(ready[0], &c, 1) == 1 && c != '\n') {
            line.push_back(c);
        }
        std::stringstream fields(line);
        int port = 0;
        fields >> port >> rig.videoUrl;
        rig.voicePort = static_cast<std::uint16_t>(port);
    }
    if (rig.voicePort == 0) {
        waitpid(child, nullptr, 0);
        return usage("the servers and the other members did not start");
    }

    const auto window = std::chrono::seconds(options->seconds);
    std::map<std::string, std::vector<Measured>> results;
    int status = 0;
    try {
        for (int run = 0; run < options->runs; ++run) {
            for (const CaseInfo& info : options->cases) {
                Measured m = measure(info, rig, window, *speech48k, speech16k->samples);
                const double withHandOvers = m.floor + m.handOvers;
                std::printf(
                    "run %d %-10s ours %7.3f s  floor %7.3f s  ratio %5.2f  floor + hand-overs %7.3f s  "
                    "ratio %5.2f\n",
                    run + 1, info.name, m.ours, m.floor, m.floor > 0 ? m.ours / m.floor : 0.0, withHandOvers,
                    withHandOvers > 0 ? m.ours / withHandOvers : 0.0);
                std::fflush(stdout);
                results[info.name].push_back(std::move(m));
            }
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "client_bench: %s\n", e.what());
        status = 1;
    }
    close(commands[1]);
    waitpid(child, nullptr, 0);
    if (status != 0) {
        return status;
    }

    const double seconds = static_cast<double>(options->seconds);
    std::printf("\nThe client's real-time CPU beside the floor of its codec calls at the same duty\n");
    std::printf("(medians of %d interleaved runs of %d s; CPU seconds, user + system)\n\n", options->runs,
                options->seconds);
    std::printf(
        "| case | ours, s | ours, %% of a core | floor, s | floor, %% of a core | ratio | "
        "floor + hand-overs, s | ratio to it |\n");
    std::printf("|---|---|---|---|---|---|---|---|\n");
    std::map<std::string, double> mainThread;
    std::map<std::string, double> mainPerWake;  // microseconds
    for (const CaseInfo& info : options->cases) {
        const auto& runs = results[info.name];
        std::vector<double> ours;
        std::vector<double> floors;
        std::vector<double> ratios;
        std::vector<double> withHandOvers;
        std::vector<double> handOverRatios;
        std::vector<double> mains;
        std::vector<double> mainWakes;
        for (const Measured& m : runs) {
            ours.push_back(m.ours);
            floors.push_back(m.floor);
            ratios.push_back(m.floor > 0 ? m.ours / m.floor : 0.0);
            withHandOvers.push_back(m.floor + m.handOvers);
            handOverRatios.push_back(m.floor + m.handOvers > 0 ? m.ours / (m.floor + m.handOvers) : 0.0);
            const auto found = m.threads.find("client main");
            mains.push_back(found != m.threads.end() ? found->second : 0.0);
            const auto wakes = m.wakesPerSecond.find("client main");
            if (found != m.threads.end() && wakes != m.wakesPerSecond.end() && wakes->second > 0) {
                mainWakes.push_back(1e6 * found->second / (wakes->second * seconds));
            }
        }
        mainThread[info.name] = median(mains);
        mainPerWake[info.name] = median(mainWakes);
        std::printf("| %s | %.3f | %.2f | %.3f | %.2f | %.2f | %.3f | %.2f |\n", info.name, median(ours),
                    100.0 * median(ours) / seconds, median(floors), 100.0 * median(floors) / seconds,
                    median(ratios), median(withHandOvers), median(handOverRatios));
    }
    if (mainThread.count("talk+hear") != 0 && mainThread.count("listen") != 0 && mainThread["listen"] > 0) {
        // The talker's main loop also runs its own spurts and hears its own start and end: the
        // cost of one wake says whether each costs more too.
        std::printf(
            "\nmain thread: talk+hear %.4f s (%.0f us a wake), listen %.4f s (%.0f us a wake), ratio %.2f\n",
            mainThread["talk+hear"], mainPerWake["talk+hear"], mainThread["listen"], mainPerWake["listen"],
            mainThread["talk+hear"] / mainThread["listen"]);
    }
    for (const CaseInfo& info : options->cases) {
        printThreads(info.name, results[info.name], seconds);
    }
    return 0;
}
