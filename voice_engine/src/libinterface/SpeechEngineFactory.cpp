/*
 * Creates and destroys speech engines and finds the test sound they can play. An engine starts
 * from plain options, from options plus the test sound, or on a virtual device fed by the caller's
 * microphone and loudspeaker objects. The resource folder is shared by the whole process under a
 * mutex, so it has to be set before an engine is created to affect which test sound that engine
 * gets. Both destroy functions run the same shutdown.
 */
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ISpeechEngine.h"
#include "VirtualSound.h"
#include "libinterface/Engine.h"
#include "libinterface/SystemAudioBackend.h"
#include "libinterface/VirtualAudioBackend.h"

namespace {

constexpr const char* kTestSoundFile = "AudioTest.pcm";

std::mutex g_resourceMutex;  // guards g_resourceDir
std::string g_resourceDir;

// The folder of the running program, or empty when it cannot be found.
std::string ProgramDir() {
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string() : program.parent_path().string();
}

struct FileCloser {
    // unique_ptr calls its deleter only for a non-null pointer, so a failed fopen never reaches
    // fclose.
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// The whole file, or nothing when it cannot be read or is empty.
std::vector<std::uint8_t> ReadWholeFile(const char* path) {
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path, "rb"));
    std::vector<std::uint8_t> bytes;
    if (!file) {
        return bytes;
    }
    std::uint8_t chunk[4096];
    std::size_t n = 0;
    while ((n = std::fread(chunk, 1, sizeof chunk, file.get())) > 0) {
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
    return bytes;
}

}  // namespace

const char* OVE::GetTestAudioDataPath() {
    // The text lives until this thread's next call.
    thread_local std::string path;
    std::string folder;
    {
        // The folder is copied under the lock, so the file system calls below run without it and a
        // concurrent SetResourceDir cannot change the string in use.
        const std::lock_guard lock(g_resourceMutex);
        folder = g_resourceDir;
    }
    if (folder.empty()) {
        folder = ProgramDir();
    }
    if (folder.empty()) {
        return nullptr;
    }
    path = (std::filesystem::path(folder) / kTestSoundFile).string();
    std::error_code error;
    return std::filesystem::is_regular_file(path, error) ? path.c_str() : nullptr;
}

void OVE::SetResourceDir(const char* folder) {
    const std::lock_guard lock(g_resourceMutex);
    // Null and an empty string both clear the setting, which brings back the program's own folder
    // in GetTestAudioDataPath.
    g_resourceDir = folder != nullptr ? folder : "";
}

ISpeechEngine* CreateEngine() {
    return CEngine::Create(EngineOptions{});
}

int DestroyEngine(ISpeechEngine* engine) {
    if (engine == nullptr) {
        return -1;
    }
    // The order matters: the engine is stopped, then uninitialised, and only then deleted.
    engine->StopEngine();
    engine->UninitEngine();
    delete engine;
    return 0;
}

CEngine* CreateSpeechEngine(EngineOptions options) {
    CEngine* engine = CEngine::Create(std::move(options));
    if (engine == nullptr) {
        return nullptr;
    }
    // The test sound is optional: when the file is missing or empty, the engine is returned
    // without it.
    if (const char* path = OVE::GetTestAudioDataPath()) {
        std::vector<std::uint8_t> sound = ReadWholeFile(path);
        if (!sound.empty()) {
            engine->Invoke(kInvokeStoreTestSound, static_cast<int>(sound.size()), 0, sound.data());
        }
    }
    return engine;
}

ISpeechEngine* CreateVirtualSoundEngine(std::unique_ptr<IVirtualSource> microphone,
                                        std::shared_ptr<IVirtualSink> loudspeaker, int periodFrames, int rate,
                                        int channels) {
    CVirtualAudioBackend::Options device;
    // Ticked mode gives the device no thread of its own; its periods run when RunDuePeriods is
    // called.
    device.mode = CVirtualAudioBackend::Mode::kTicked;
    device.periodFrames = periodFrames;
    device.format = {rate, channels};
    device.sink = std::move(loudspeaker);
    std::unique_ptr<CVirtualAudioBackend> backend = CVirtualAudioBackend::Create(std::move(device));
    // Create refuses a period outside 1 to 8192 frames or an unsupported format, and the
    // microphone and loudspeaker are then released with this call.
    if (!backend) {
        return nullptr;
    }
    // The source is set before the backend moves into the options, since the local pointer is null
    // afterwards.
    backend->SetSource(std::move(microphone));
    EngineOptions options;
    options.backend = std::move(backend);
    // This goes straight to CEngine::Create, so no test sound is loaded here.
    return CEngine::Create(std::move(options));
}

bool HasSoundCard() {
    return CSystemAudioBackend::HasOutput();
}

ISpeechEngine* CreateSpeechEngine() {
    return CreateSpeechEngine(EngineOptions{});
}

int DestroySpeechEngine(ISpeechEngine* engine) {
    return DestroyEngine(engine);
}
