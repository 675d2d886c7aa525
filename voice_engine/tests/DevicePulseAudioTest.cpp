// The sound server directly: a private server with a null sink, started for these tests in a
// scratch folder (skipped where `pulseaudio` is not installed), and the desktop's choice between
// it and PortAudio.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "VirtualSound.h"
#include "libinterface/AudDevIOS.h"
#include "libinterface/PulseAudioBackend.h"
#include "libinterface/SystemAudioBackend.h"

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

// A sound server of its own in a scratch folder, answering at Address() once Start returned true.
// Started as a daemon, whose launcher returns once the server is ready; it also leaves by itself
// a few seconds after its last client, should a test end without stopping it.
class PrivateServer {
public:
    PrivateServer() {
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
        std::ofstream(m_scratch / "server.pa")
            << "load-module module-null-sink sink_name=test\n"
            << "load-module module-native-protocol-unix auth-anonymous=1 socket="
            << (m_scratch / "socket").string() << "\n"
            << "set-default-sink test\n";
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

    // Ends the server and waits (5 s at most) until it has gone, so that it writes nothing more into
    // the scratch folder.
    void Stop() {
        if (m_pid <= 0) {
            return;
        }
        const int exited = static_cast<int>(syscall(SYS_pidfd_open, m_pid, 0));
        kill(m_pid, SIGTERM);
        if (exited >= 0) {
            pollfd wait{exited, POLLIN, 0};
            poll(&wait, 1, 5000);
            close(exited);
        }
        m_pid = 0;
    }

private:
    fs::path m_scratch;
    pid_t m_pid = 0;
};

// Records the sizes of the stream's callbacks and lets a test wait for enough of them.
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
        m_renders.push_back(frames);
        m_changed.notify_all();
    }

    // Whether `renders` render callbacks (and `captured` frames of input) came within 10 s.
    bool WaitFor(std::size_t renders, int captured = 0) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(10),
                                  [&] { return m_renders.size() >= renders && m_captured >= captured; });
    }
    std::vector<int> Renders() {
        std::lock_guard lock(m_mutex);
        return m_renders;
    }
    void Clear() {
        std::lock_guard lock(m_mutex);
        m_renders.clear();
        m_captured = 0;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<int> m_renders;  // frames per callback, guarded by m_mutex
    int m_captured = 0;          // guarded by m_mutex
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
    for (int round = 0; round < 2; ++round) {
        sink.Clear();
        ASSERT_EQ(backend.Start(), 0);
        EXPECT_TRUE(backend.IsStarted());
        ASSERT_TRUE(sink.WaitFor(10, kFrameFrames)) << "round " << round;
        backend.Stop();
        EXPECT_FALSE(backend.IsStarted());
        // The server asks for a frame of the engine at a time (the first fill is its whole queue):
        // never the card layer's few milliseconds.
        const std::vector<int> renders = sink.Renders();
        EXPECT_GE(*std::min_element(renders.begin() + 1, renders.end()), kFrameFrames) << "round " << round;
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
    ASSERT_EQ(backend.Start(), 0);
    ASSERT_TRUE(sink.WaitFor(10));
    backend.Close();
    const std::vector<int> renders = sink.Renders();
    EXPECT_GE(*std::min_element(renders.begin() + 1, renders.end()), kFrameFrames);

    CAudDevIOS device(std::make_unique<CSystemAudioBackend>());
    device.InitSession();
    device.SetSpeakMode(true);
    EXPECT_EQ(device.StartCapture(), 0);
    EXPECT_TRUE(device.HasInputStream());
    device.StopCapture();
    device.UninitSession();
}

}  // namespace
