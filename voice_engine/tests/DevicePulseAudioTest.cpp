// The sound server directly: a private server with a null sink, started for these tests in a
// scratch folder (skipped where `pulseaudio` is not installed), and the desktop's choice between
// it and PortAudio; the server going away and coming back under a running engine; and voice
// chat's echo canceller, on a private server whose loudspeaker is heard by its microphone.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pulse/context.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>
#include <pulse/proplist.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <numbers>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "CodecTestUtil.h"
#include "INetworkSink.h"
#include "SpeechEngineTypes.h"
#include "VirtualSound.h"
#include "libinterface/AudDevIOS.h"
#include "libinterface/PortAudioBackend.h"
#include "libinterface/PulseAudioBackend.h"
#include "libinterface/SystemAudioBackend.h"
#include "support/EngineTestSupport.h"

namespace {

namespace fs = std::filesystem;

constexpr int kFrameFrames = kStreamRate / 1000 * CPulseAudioBackend::kRequestMs;

std::optional<std::string> FindProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
    for (std::size_t at = 0; at <= dirs.size();) {
        const std::size_t end = std::min(dirs.find(':', at), dirs.size());
        const fs::path candidate = fs::path(dirs.substr(at, end - at)) / name;
        if (access(candidate.c_str(), X_OK) == 0) {
            return candidate.string();
        }
        at = end + 1;
    }
    return std::nullopt;
}

// What a private server plays into and records from.
enum class ServerRoom {
    // One null sink, and a null source as the microphone: silence delivered at the period asked
    // for (a sink's monitor delivers its first block only after the sink's idle latency, 2 s).
    kNullSink,
    // A loudspeaker whose output a microphone hears 20 ms later (a second sink fed by a loopback:
    // a sink and its own monitor cannot be cancelled against), with the server's filter modules
    // that put an echo canceller between a voice chat's streams, as a desktop's default set-up
    // loads them.
    kEchoingRoom,
};

// A sound server of its own in a scratch folder, answering at Address() once Start returned true.
// Started as a daemon, whose launcher returns once the server is ready; it also leaves by itself
// a few seconds after its last client, should a test end without stopping it. Started again after
// a Stop, it answers at the same address.
class PrivateServer {
public:
    explicit PrivateServer(ServerRoom room = ServerRoom::kNullSink) : m_room(room) {
        char scratch[] = "/tmp/vr-pulse-test-XXXXXX";
        if (mkdtemp(scratch) != nullptr) {
            m_scratch = scratch;
        }
    }
    ~PrivateServer() {
        Stop();
        std::error_code error;
        fs::remove_all(m_scratch, error);
    }
    PrivateServer(const PrivateServer&) = delete;
    PrivateServer& operator=(const PrivateServer&) = delete;

    [[nodiscard]] std::string Address() const { return "unix:" + (m_scratch / "socket").string(); }

    bool Start() {
        const std::optional<std::string> program = FindProgram("pulseaudio");
        if (!program || m_scratch.empty()) {
            return false;
        }
        fs::create_directories(m_scratch / "runtime");
        fs::permissions(m_scratch / "runtime", fs::perms::owner_all);
        std::ofstream config(m_scratch / "server.pa");
        if (m_room == ServerRoom::kNullSink) {
            config << "load-module module-null-sink sink_name=test\n"
                   << "load-module module-null-source source_name=mic\n"
                   << "set-default-sink test\n"
                   << "set-default-source mic\n";
        } else {
            config << "load-module module-null-sink sink_name=speaker\n"
                   << "load-module module-null-sink sink_name=room\n"
                   << "load-module module-loopback source=speaker.monitor sink=room latency_msec=20\n"
                   << "set-default-sink speaker\n"
                   << "set-default-source room.monitor\n"
                   << "load-module module-filter-heuristics\n"
                   << "load-module module-filter-apply\n";
        }
        config << "load-module module-native-protocol-unix auth-anonymous=1 socket="
               << (m_scratch / "socket").string() << "\n";
        config.close();
        // Everything the child needs is made before the fork: it only execs.
        std::vector<std::string> args{*program,
                                      "-n",
                                      "-F",
                                      (m_scratch / "server.pa").string(),
                                      "--daemonize=yes",
                                      "--exit-idle-time=5",
                                      "--use-pid-file=yes",
                                      "--log-target=file:" + (m_scratch / "server.log").string()};
        std::vector<std::string> env{"HOME=" + m_scratch.string(),
                                     "XDG_RUNTIME_DIR=" + (m_scratch / "runtime").string(),
                                     "PATH=/usr/bin:/bin"};
        std::vector<char*> argv;
        std::vector<char*> envp;
        for (std::string& arg : args) {
            argv.push_back(arg.data());
        }
        for (std::string& var : env) {
            envp.push_back(var.data());
        }
        argv.push_back(nullptr);
        envp.push_back(nullptr);
        const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
        const pid_t launcher = fork();
        if (launcher == 0) {
            dup2(null, STDIN_FILENO);
            dup2(null, STDOUT_FILENO);
            dup2(null, STDERR_FILENO);
            execve(argv[0], argv.data(), envp.data());
            _exit(127);
        }
        close(null);
        int status = 0;
        if (launcher < 0 || waitpid(launcher, &status, 0) != launcher || !WIFEXITED(status) ||
            WEXITSTATUS(status) != 0) {
            return false;
        }
        int pid = 0;
        std::ifstream(m_scratch / "runtime" / "pulse" / "pid") >> pid;
        m_pid = pid;
        return m_pid > 0;
    }

    // Ends the server (by `signal`: SIGKILL as a crash) and waits (5 s at most) until it has gone,
    // so that it writes nothing more into the scratch folder.
    void Stop(int signal = SIGTERM) {
        if (m_pid <= 0) {
            return;
        }
        const int exited = static_cast<int>(syscall(SYS_pidfd_open, m_pid, 0));
        kill(m_pid, signal);
        if (exited >= 0) {
            pollfd wait{exited, POLLIN, 0};
            poll(&wait, 1, 5000);
            close(exited);
        }
        m_pid = 0;
        // A killed server leaves its socket and pid file behind; the next start makes them anew.
        std::error_code error;
        fs::remove(m_scratch / "socket", error);
        fs::remove(m_scratch / "runtime" / "pulse" / "pid", error);
    }

private:
    const ServerRoom m_room;
    fs::path m_scratch;
    pid_t m_pid = 0;
};

// Counts the stream's callbacks and lets a test wait for enough of them.
class RecordingSink final : public IAudioStreamSink {
public:
    void OnCaptureSamples(const std::int16_t*, int frames) override {
        std::lock_guard lock(m_mutex);
        m_captured += frames;
        m_changed.notify_all();
    }
    void OnRenderSamples(std::int16_t* output, int frames) override {
        std::fill(output, output + frames * kStreamChannels, std::int16_t{0});
        std::lock_guard lock(m_mutex);
        ++m_renders;
        m_changed.notify_all();
    }

    // Whether `renders` render callbacks (and `captured` frames of input) came within 10 s.
    bool WaitFor(std::size_t renders, int captured = 0) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(10),
                                  [&] { return m_renders >= renders && m_captured >= captured; });
    }
    void Clear() {
        std::lock_guard lock(m_mutex);
        m_renders = 0;
        m_captured = 0;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::size_t m_renders = 0;  // guarded by m_mutex
    int m_captured = 0;         // guarded by m_mutex
};

// Names the server the client library finds by default, for the scope.
class DefaultServer {
public:
    explicit DefaultServer(const std::string& address) { setenv("PULSE_SERVER", address.c_str(), 1); }
    ~DefaultServer() { unsetenv("PULSE_SERVER"); }
    DefaultServer(const DefaultServer&) = delete;
    DefaultServer& operator=(const DefaultServer&) = delete;
};

class PulseAudioTest : public testing::Test {
protected:
    void SetUp() override {
        if (!m_server.Start()) {
            GTEST_SKIP() << "no private sound server: pulseaudio is not installed or did not start";
        }
    }

    PrivateServer m_server;
};

TEST_F(PulseAudioTest, PlaysAndRecordsInWholeEngineFramesBetweenStartAndStop) {
    RecordingSink sink;
    CPulseAudioBackend backend(m_server.Address());
    ASSERT_EQ(backend.Open(true, &sink), 0);
    EXPECT_TRUE(backend.IsOpen());
    EXPECT_TRUE(backend.HasInput());
    EXPECT_FALSE(backend.IsStarted());
    // The stream asks the server for a frame of the engine at a time, never the card layer's few
    // milliseconds. What the server then asks for is its own affair: behind its time it may ask
    // for half a frame, and the sink is given whatever size comes.
    EXPECT_EQ(backend.RequestFrames(), kFrameFrames);
    for (int round = 0; round < 2; ++round) {
        sink.Clear();
        ASSERT_EQ(backend.Start(), 0);
        EXPECT_TRUE(backend.IsStarted());
        ASSERT_TRUE(sink.WaitFor(10, kFrameFrames)) << "round " << round;
        backend.Stop();
        EXPECT_FALSE(backend.IsStarted());
    }
    backend.Close();
    EXPECT_FALSE(backend.IsOpen());
    EXPECT_FALSE(backend.HasInput());
    // Closing ended the library's thread: the sink may go now.
}

TEST_F(PulseAudioTest, OpenFailsWithoutAServerAndALaterOpenFindsIt) {
    RecordingSink sink;
    const std::string elsewhere = m_server.Address() + "-none";
    CPulseAudioBackend nowhere(elsewhere);
    EXPECT_FALSE(CPulseAudioBackend::ServerAnswers(elsewhere));
    EXPECT_EQ(nowhere.Open(false, &sink), -1);
    EXPECT_FALSE(nowhere.IsOpen());
    EXPECT_EQ(nowhere.Start(), -1);

    CPulseAudioBackend backend(m_server.Address());
    EXPECT_TRUE(CPulseAudioBackend::ServerAnswers(m_server.Address()));
    EXPECT_EQ(backend.Open(false, nullptr), -1);
    ASSERT_EQ(backend.Open(false, &sink), 0);
    ASSERT_EQ(backend.Start(), 0);
    EXPECT_TRUE(sink.WaitFor(3));
    // A new Open replaces the stream; then the server goes away under it.
    ASSERT_EQ(backend.Open(false, &sink), 0);
    EXPECT_FALSE(backend.IsStarted());
    m_server.Stop();
    backend.Close();
}

// The engine's default sound on a desktop whose server answers: the device plays through it
// directly, in the engine's frames, and speak mode records from it.
TEST_F(PulseAudioTest, TheDesktopsSoundIsTheServerInEngineFrames) {
    const DefaultServer server(m_server.Address());
    EXPECT_TRUE(HasSoundCard());
    RecordingSink sink;
    CSystemAudioBackend backend;
    ASSERT_EQ(backend.Open(false, &sink), 0);
    EXPECT_TRUE(backend.OnServer());
    EXPECT_EQ(backend.Server().RequestFrames(), kFrameFrames);
    ASSERT_EQ(backend.Start(), 0);
    ASSERT_TRUE(sink.WaitFor(10));
    backend.Close();

    CAudDevIOS device(std::make_unique<CSystemAudioBackend>());
    device.InitSession();
    device.SetSpeakMode(true);
    EXPECT_EQ(device.StartCapture(), 0);
    EXPECT_TRUE(device.HasInputStream());
    device.StopCapture();
    device.UninitSession();
}

// --- The server going away and coming back under a running engine

// The backend the engine uses, with what its stream moves and what it tells the device counted.
class CountingBackend final : public IAudioBackend, private IAudioStreamSink, private IAudioSessionListener {
public:
    CountingBackend() = default;

    int Open(bool withInput, IAudioStreamSink* sink) override {
        m_sink.store(sink);
        return m_inner.Open(withInput, this);
    }
    void Close() override { m_inner.Close(); }
    int Start() override { return m_inner.Start(); }
    void Stop() override { m_inner.Stop(); }
    bool IsOpen() const override { return m_inner.IsOpen(); }
    bool HasInput() const override { return m_inner.HasInput(); }
    bool IsStarted() const override { return m_inner.IsStarted(); }
    void SetSessionListener(IAudioSessionListener* listener) override {
        m_listener.store(listener);
        m_inner.SetSessionListener(listener != nullptr ? this : nullptr);
    }

    std::atomic<long> rendered{0};
    std::atomic<long> captured{0};
    // "begin", "end resume" or "end": in order, guarded by eventsMutex.
    std::mutex eventsMutex;
    std::vector<std::string> events;

private:
    void OnCaptureSamples(const std::int16_t* input, int frames) override {
        captured.fetch_add(frames, std::memory_order_relaxed);
        m_sink.load()->OnCaptureSamples(input, frames);
    }
    void OnRenderSamples(std::int16_t* output, int frames) override {
        rendered.fetch_add(frames, std::memory_order_relaxed);
        m_sink.load()->OnRenderSamples(output, frames);
    }
    void OnInterruption(bool begin, bool shouldResume) override {
        {
            std::lock_guard lock(eventsMutex);
            events.emplace_back(begin ? "begin" : shouldResume ? "end resume" : "end");
        }
        m_listener.load()->OnInterruption(begin, shouldResume);
    }
    void OnHardwareVolumeChanged() override { m_listener.load()->OnHardwareVolumeChanged(); }

    // The desktop's choice, as the engine makes it by default.
    CSystemAudioBackend m_inner;
    std::atomic<IAudioStreamSink*> m_sink{nullptr};
    std::atomic<IAudioSessionListener*> m_listener{nullptr};
};

class PacketCounter final : public INetworkSink {
public:
    int SendNetPacket(const std::uint8_t*, int, int) override {
        packets.fetch_add(1, std::memory_order_relaxed);
        return 0;
    }
    int SendEOS(int) override { return 0; }
    std::atomic<long> packets{0};
};

using Clock = std::chrono::steady_clock;

// Whether the condition holds within the time, looked at every 20 ms.
template <typename Condition>
bool Within(std::chrono::milliseconds time, Condition condition) {
    for (const auto until = Clock::now() + time; !condition();) {
        if (Clock::now() >= until) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// A server that goes away under an engine talking in speak mode is an interruption's begin; its
// return is the should-resume end, after which the engine plays, records and sends again by
// itself, within a second or two, without a speak-mode switch or a new join. Each is printed.
TEST_F(PulseAudioTest, AServerThatComesBackIsAnInterruptionAndTheEngineResumes) {
    const DefaultServer server(m_server.Address());
    auto owned = std::make_unique<CountingBackend>();
    CountingBackend& backend = *owned;
    EngineOptions options;
    options.backend = std::move(owned);
    const enginetest::EnginePtr engine(CreateSpeechEngine(std::move(options)));
    ASSERT_NE(engine, nullptr);
    PacketCounter network;
    ASSERT_EQ(engine->InitEngine(), 0);
    engine->SetAudioFormat(48000, 2);
    engine->SetCodec(4106, 0);
    ASSERT_EQ(engine->StartEngine(), 0);
    engine->EnableSpeaker(true);
    engine->SetNetworkSink(&network);
    engine->Invoke(kInvokeSpeakMode, 1, 0, nullptr);
    engine->EnableMic(true);

    // Whether, from the counts given, the engine sent `packets` more and the stream moved `frames`
    // more each way.
    const auto flowing = [&](long packets, long rendered, long captured, long frames) {
        return [&, packets, rendered, captured, frames] {
            return network.packets.load() >= packets && backend.rendered.load() >= rendered + frames &&
                   backend.captured.load() >= captured + frames;
        };
    };
    // Before: a second of the stream, and packets sent.
    ASSERT_TRUE(Within(std::chrono::seconds(5), flowing(20, 0, 0, kStreamRate)))
        << "before: " << network.packets.load() << " packets, " << backend.rendered.load()
        << " frames played, " << backend.captured.load() << " recorded";

    testing::internal::CaptureStdout();
    m_server.Stop(SIGKILL);
    const bool began = Within(std::chrono::seconds(5), [&] {
        std::lock_guard lock(backend.eventsMutex);
        return !backend.events.empty();
    });
    // During: the stream is gone, and the engine has nothing to send.
    const long packetsAway = network.packets.load();
    const long capturedAway = backend.captured.load();
    EXPECT_FALSE(Within(std::chrono::seconds(1), [&] { return network.packets.load() > packetsAway + 2; }))
        << "packets sent while the server was away";
    EXPECT_EQ(backend.captured.load(), capturedAway);

    // After: within a second or two of the server's return, the output asked for again, a tenth of
    // a second recorded and ten packets sent; then a second of each. (A fresh server's null sink
    // takes its first block only after its idle latency, 2 s: the second's wait allows for it.)
    ASSERT_TRUE(m_server.Start());
    const auto back = Clock::now();
    const long renderedBack = backend.rendered.load();
    const long capturedBack = backend.captured.load();
    const bool resumed = Within(std::chrono::seconds(3), [&, packets = network.packets.load() + 10] {
        return network.packets.load() >= packets && backend.rendered.load() > renderedBack &&
               backend.captured.load() >= capturedBack + kStreamRate / 10;
    });
    RecordProperty(
        "resumed_after_ms",
        static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - back).count()));
    EXPECT_TRUE(resumed) << "after the server's return: " << network.packets.load() << " packets in all, "
                         << backend.rendered.load() - renderedBack << " frames played, "
                         << backend.captured.load() - capturedBack << " recorded";
    EXPECT_TRUE(Within(std::chrono::seconds(5),
                       flowing(network.packets.load() + 20, renderedBack, capturedBack, kStreamRate)))
        << "the stream keeps going";
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(began) << "no interruption began";
    {
        std::lock_guard lock(backend.eventsMutex);
        EXPECT_EQ(backend.events, (std::vector<std::string>{"begin", "end resume"}));
    }
    EXPECT_NE(printed.find("Session interrupted! --- Begin Interruption ---\n"), std::string::npos)
        << printed;
    EXPECT_NE(printed.find("Session interrupted! --- End Interruption ---\n"), std::string::npos) << printed;
    engine->StopEngine();
}

// --- The desktop's sound, whatever its server does

// A sound server stopped where it stands (SIGSTOP, a debugger, a hung machine): the kernel queues
// connections at its socket, and nobody takes them or answers. A listening socket nobody accepts
// from is just that, and tells how many connections were made to it.
class StoppedServer {
public:
    StoppedServer() {
        char scratch[] = "/tmp/vr-pulse-test-XXXXXX";
        if (mkdtemp(scratch) == nullptr) {
            return;
        }
        m_scratch = scratch;
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string path = (m_scratch / "socket").string();
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        m_fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (m_fd >= 0 && (bind(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
                          listen(m_fd, 64) != 0)) {
            close(m_fd);
            m_fd = -1;
        }
    }
    ~StoppedServer() {
        static_cast<void>(TakeConnections());
        if (m_fd >= 0) {
            close(m_fd);
        }
        std::error_code error;
        fs::remove_all(m_scratch, error);
    }
    StoppedServer(const StoppedServer&) = delete;
    StoppedServer& operator=(const StoppedServer&) = delete;

    [[nodiscard]] bool Listening() const { return m_fd >= 0; }
    [[nodiscard]] std::string Address() const { return "unix:" + (m_scratch / "socket").string(); }

    // The connections made since the last call. They are closed: a client still waiting on one
    // sees its server go away.
    int TakeConnections() {
        int taken = 0;
        while (m_fd >= 0) {
            const int connection = accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0) {
                break;
            }
            close(connection);
            ++taken;
        }
        return taken;
    }

private:
    fs::path m_scratch;
    int m_fd = -1;
};

// What the desktop's sound server does while the client starts.
enum class ServerConduct { kAnswers, kAbsent, kStopped };

struct ConductRow {
    const char* name;
    ServerConduct conduct;
};

constexpr ConductRow kConducts[] = {
    {"the server answers", ServerConduct::kAnswers},
    {"no server", ServerConduct::kAbsent},
    {"the server is stopped", ServerConduct::kStopped},
};

// An engine started as a room's voice starts it, switched to speak mode with the microphone on.
enginetest::EnginePtr StartTalking() {
    enginetest::EnginePtr engine(CreateSpeechEngine(EngineOptions{}));
    if (engine != nullptr) {
        engine->InitEngine();
        engine->SetAudioFormat(48000, 2);
        engine->SetCodec(4106, 0);
        engine->StartEngine();
        engine->EnableSpeaker(true);
        engine->Invoke(kInvokeSpeakMode, 1, 0, nullptr);
        engine->EnableMic(true);
    }
    return engine;
}

template <typename Work>
Clock::duration Timed(Work work) {
    const auto from = Clock::now();
    work();
    return Clock::now() - from;
}

// The client's start as the server is there, not there, or stopped. A stopped server is asked
// once by HasSoundCard and once by the engine's start, each time for a few seconds at most: not
// again through the card layer, whose default device is that same server (each of its openings
// there waited 30 s, two minutes before the client said anything), nor at each of the start's
// openings. The bound is the code's, 3 s; the limit asserted is wider so that a loaded machine
// does not decide the outcome. Where nothing listens nothing is waited for, and the card layer
// answers.
TEST_F(PulseAudioTest, TheStartAnswersWithinSecondsWhateverTheServerDoes) {
    constexpr auto kLimit = std::chrono::seconds(10);
    StoppedServer stopped;
    ASSERT_TRUE(stopped.Listening());
    const auto ms = [](Clock::duration d) {
        return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
    };
    for (const ConductRow& row : kConducts) {
        SCOPED_TRACE(row.name);
        const DefaultServer server(row.conduct == ServerConduct::kAnswers  ? m_server.Address()
                                   : row.conduct == ServerConduct::kAbsent ? m_server.Address() + "-none"
                                                                           : stopped.Address());
        bool output = false;
        const Clock::duration asked = Timed([&] { output = HasSoundCard(); });
        const int probes = stopped.TakeConnections();
        enginetest::EnginePtr engine;
        const Clock::duration started = Timed([&] { engine = StartTalking(); });
        const int openings = stopped.TakeConnections();
        ASSERT_NE(engine, nullptr);
        engine->StopEngine();
        RecordProperty(std::string(row.name) + ": HasSoundCard ms", ms(asked));
        RecordProperty(std::string(row.name) + ": start ms", ms(started));
        switch (row.conduct) {
            case ServerConduct::kAnswers:
                EXPECT_TRUE(output);
                break;
            case ServerConduct::kAbsent:
                EXPECT_EQ(output, CPortAudioBackend::HasDefaultOutput());
                break;
            case ServerConduct::kStopped:
                EXPECT_FALSE(output) << "something answered for a server that answers nothing";
                EXPECT_EQ(probes, 1) << "HasSoundCard";
                EXPECT_EQ(openings, 1) << "the engine's start";
                EXPECT_LT(asked, kLimit) << "HasSoundCard took " << ms(asked) << " ms";
                EXPECT_LT(started, kLimit) << "the engine's start took " << ms(started) << " ms";
                break;
        }
    }
}

// What runs `work` on a thread with a private, empty /dev/shm leaves there; nothing where no
// mount namespace can be had (it takes the right to mount). Other processes of the machine write
// their own files into the shared one: only a private one tells what the work wrote.
std::optional<std::vector<std::string>> LeftInSharedMemory(const std::function<void()>& work) {
    std::optional<std::vector<std::string>> left;
    std::thread([&] {
        // The new namespace is this thread's alone; the threads it starts inherit it.
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("tmpfs", "/dev/shm", "tmpfs", MS_NOSUID | MS_NODEV, "mode=1777") != 0) {
            return;
        }
        work();
        left.emplace();
        std::error_code error;
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator("/dev/shm", error)) {
            left->push_back(entry.path().string());
        }
    }).join();
    return left;
}

// The client on a desktop whose sound is a sound server or the bare card layer asks nothing of
// another audio system: its start leaves nothing in /dev/shm (the card layer's enumeration once
// opened every device it knew, a JACK client among them, which made its database folder there).
TEST_F(PulseAudioTest, AStartLeavesNothingInSharedMemory) {
    for (const ConductRow& row : kConducts) {
        if (row.conduct == ServerConduct::kStopped) {
            continue;  // asked of nothing but the server: the test above
        }
        SCOPED_TRACE(row.name);
        const DefaultServer server(row.conduct == ServerConduct::kAbsent ? m_server.Address() + "-none"
                                                                         : m_server.Address());
        const auto left = LeftInSharedMemory([] {
            static_cast<void>(HasSoundCard());
            if (const enginetest::EnginePtr engine = StartTalking()) {
                engine->StopEngine();
            }
        });
        if (!left) {
            GTEST_SKIP() << "no private /dev/shm here: mounting takes root";
        }
        EXPECT_EQ(*left, std::vector<std::string>{});
    }
}

// --- Voice chat's echo canceller

// A stream's sink: plays a tone, keeps the first channel of what is recorded.
class ToneSink final : public IAudioStreamSink {
public:
    explicit ToneSink(std::vector<std::int16_t> tone) : m_tone(std::move(tone)) {}
    void OnCaptureSamples(const std::int16_t* input, int frames) override {
        std::lock_guard lock(m_mutex);
        for (int i = 0; i < frames; ++i) {
            m_recorded.push_back(input[i * kStreamChannels]);
        }
    }
    void OnRenderSamples(std::int16_t* output, int frames) override {
        for (int i = 0; i < frames * kStreamChannels; ++i) {
            output[i] = m_tone[m_played++ % m_tone.size()];
        }
    }
    std::vector<std::int16_t> Recorded() {
        std::lock_guard lock(m_mutex);
        return m_recorded;
    }

private:
    const std::vector<std::int16_t> m_tone;
    std::size_t m_played = 0;  // the library's thread only
    std::mutex m_mutex;
    std::vector<std::int16_t> m_recorded;  // guarded by m_mutex
};

// The level of one frequency in the samples, in dB of full scale (a full-scale sine is 0).
double ToneLevelDb(std::span<const std::int16_t> samples, double hz, int rate) {
    const double step = 2.0 * std::numbers::pi * hz / rate;
    double re = 0.0;
    double im = 0.0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        re += samples[i] * std::cos(step * static_cast<double>(i));
        im += samples[i] * std::sin(step * static_cast<double>(i));
    }
    const double amplitude = 2.0 * std::sqrt(re * re + im * im) / static_cast<double>(samples.size());
    return 20.0 * std::log10(amplitude / 32768.0 + 1e-12);
}

// The role and wanted filter the server holds for each stream of the engine's client, by the
// stream's name ("playback", "capture"), as "<role> <filter>" with "-" for one not given.
struct StreamListing {
    std::map<std::string, std::string> wishes;
    int pending = 2;  // the two lists still to come

    void Note(const char* name, pa_proplist* properties) {
        const std::string stream = name != nullptr ? name : "";
        if (stream != "playback" && stream != "capture") {
            return;
        }
        const char* role = pa_proplist_gets(properties, PA_PROP_MEDIA_ROLE);
        const char* filter = pa_proplist_gets(properties, PA_PROP_FILTER_WANT);
        wishes[stream] = std::string(role != nullptr ? role : "-") + " " + (filter != nullptr ? filter : "-");
    }
};

std::map<std::string, std::string> StreamWishes(const std::string& server) {
    StreamListing listing;
    pa_mainloop* loop = pa_mainloop_new();
    pa_context* context = pa_context_new(pa_mainloop_get_api(loop), "stream wishes");
    const auto state = [&] { return pa_context_get_state(context); };
    if (pa_context_connect(context, server.c_str(), PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
        while (state() != PA_CONTEXT_READY && PA_CONTEXT_IS_GOOD(state())) {
            pa_mainloop_iterate(loop, 1, nullptr);
        }
    }
    if (state() == PA_CONTEXT_READY) {
        pa_operation_unref(pa_context_get_sink_input_info_list(
            context,
            [](pa_context*, const pa_sink_input_info* info, int eol, void* user) {
                auto* into = static_cast<StreamListing*>(user);
                eol != 0 ? static_cast<void>(--into->pending) : into->Note(info->name, info->proplist);
            },
            &listing));
        pa_operation_unref(pa_context_get_source_output_info_list(
            context,
            [](pa_context*, const pa_source_output_info* info, int eol, void* user) {
                auto* into = static_cast<StreamListing*>(user);
                eol != 0 ? static_cast<void>(--into->pending) : into->Note(info->name, info->proplist);
            },
            &listing));
        while (listing.pending > 0 && PA_CONTEXT_IS_GOOD(state())) {
            pa_mainloop_iterate(loop, 1, nullptr);
        }
    }
    pa_context_disconnect(context);
    pa_context_unref(context);
    pa_mainloop_free(loop);
    return listing.wishes;
}

// Speak mode's streams ask the server for its echo canceller (the phone role, the echo-cancel
// filter); listen mode's playback asks for nothing.
TEST_F(PulseAudioTest, SpeakModesStreamsAskForTheEchoCanceller) {
    struct Case {
        const char* name;
        bool withInput;
        std::map<std::string, std::string> wishes;
    };
    const Case cases[] = {
        {"listen mode", false, {{"playback", "- -"}}},
        {"speak mode", true, {{"playback", "phone echo-cancel"}, {"capture", "phone echo-cancel"}}},
    };
    for (const Case& row : cases) {
        RecordingSink sink;
        CPulseAudioBackend backend(m_server.Address());
        ASSERT_EQ(backend.Open(row.withInput, &sink), 0) << row.name;
        EXPECT_EQ(StreamWishes(m_server.Address()), row.wishes) << row.name;
    }
}

// A server that offers no echo canceller (the null sink's has no filter modules): speak mode
// records all the same, and says so once for the engine, not at every opening.
TEST_F(PulseAudioTest, WithoutAnEchoCancellerSpeakModeSaysSoOnceAndGoesOn) {
    RecordingSink sink;
    CPulseAudioBackend backend(m_server.Address());
    testing::internal::CaptureStderr();
    for (int opening = 0; opening < 2; ++opening) {
        ASSERT_EQ(backend.Open(true, &sink), 0);
        EXPECT_FALSE(backend.EchoCancelled());
        ASSERT_EQ(backend.Start(), 0);
        EXPECT_TRUE(sink.WaitFor(3, kFrameFrames)) << "opening " << opening;
    }
    backend.Close();
    const std::string said = testing::internal::GetCapturedStderr();
    const std::string line = "sound server: no echo canceller for voice chat";
    ASSERT_NE(said.find(line), std::string::npos) << said;
    EXPECT_EQ(said.find(line, said.find(line) + 1), std::string::npos) << said;
}

class EchoingRoomTest : public testing::Test {
protected:
    void SetUp() override {
        if (!m_server.Start()) {
            GTEST_SKIP() << "no private sound server: pulseaudio is not installed or did not start";
        }
    }

    PrivateServer m_server{ServerRoom::kEchoingRoom};
};

// In a room whose microphone hears the loudspeaker, a 1 kHz tone played in speak mode is not
// found in what is recorded once the canceller has learned the room (its first second).
TEST_F(EchoingRoomTest, ATonePlayedInSpeakModeIsNotRecorded) {
    constexpr double kHz = 1000.0;
    constexpr double kPlayedDb = -12.0;
    ToneSink sink(codectest::Tone(kStreamRate, kStreamChannels, kHz, kPlayedDb, kStreamRate / 10));
    CPulseAudioBackend backend(m_server.Address());
    ASSERT_EQ(backend.Open(true, &sink), 0);
    EXPECT_TRUE(backend.EchoCancelled());
    ASSERT_EQ(backend.Start(), 0);
    ASSERT_TRUE(Within(std::chrono::seconds(10), [&] { return sink.Recorded().size() >= 3u * kStreamRate; }));
    backend.Close();
    const std::vector<std::int16_t> recorded = sink.Recorded();
    const double heardDb =
        ToneLevelDb(std::span(recorded).subspan(recorded.size() - kStreamRate * 3 / 2), kHz, kStreamRate);
    RecordProperty("tone_recorded_dbfs", static_cast<int>(std::lround(heardDb)));
    EXPECT_LT(heardDb, kPlayedDb - 40.0) << "the tone is recorded at " << heardDb << " dBFS";
}

}  // namespace
