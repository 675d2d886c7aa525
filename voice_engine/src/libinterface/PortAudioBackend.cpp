#include "libinterface/PortAudioBackend.h"

#include <alsa/asoundlib.h>
#include <dlfcn.h>
#include <portaudio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "libOSCpp/SysLog.h"

namespace {

// Serialises every PortAudio call of the process: its initialisation count and host API state are
// shared and unguarded.
std::mutex& PaMutex() {
    static std::mutex mutex;
    return mutex;
}

extern "C" void QuietAlsaError(const char*, int, const char*, int, const char*, ...) {}
extern "C" void QuietJackMessage(const char*) {}

// The host libraries print a page of diagnostics to stderr while PortAudio probes devices that do
// not exist. Their handlers are set through the already-loaded libraries, when they are there.
void QuietHostDiagnostics() {
    if (void* alsa = ::dlopen("libasound.so.2", RTLD_LAZY | RTLD_NOLOAD)) {
        using SetHandler = int (*)(void (*)(const char*, int, const char*, int, const char*, ...));
        if (auto set = reinterpret_cast<SetHandler>(::dlsym(alsa, "snd_lib_error_set_handler"))) {
            set(&QuietAlsaError);
        }
    }
    if (void* jack = ::dlopen("libjack.so.0", RTLD_LAZY | RTLD_NOLOAD)) {
        using SetFunction = void (*)(void (*)(const char*));
        for (const char* name : {"jack_set_error_function", "jack_set_info_function"}) {
            if (auto set = reinterpret_cast<SetFunction>(::dlsym(jack, name))) {
                set(&QuietJackMessage);
            }
        }
    }
}

// Whether a JACK server runs for this user: jackd listens on a socket in /dev/shm named after the
// server ($JACK_DEFAULT_SERVER, else "default") and the user, or the server alone when it serves
// every user. Looked at without the JACK library, which writes its own files there when asked.
bool JackServerRuns() {
    const char* name = std::getenv("JACK_DEFAULT_SERVER");
    const std::string server = name != nullptr && *name != '\0' ? name : "default";
    for (const std::string& socket : {"/dev/shm/jack_" + server + "_" + std::to_string(::getuid()) + "_0",
                                      "/dev/shm/jack_" + server + "_0"}) {
        struct stat info {};
        if (::lstat(socket.c_str(), &info) == 0 && S_ISSOCK(info.st_mode)) {
            return true;
        }
    }
    return false;
}

// Takes the card layer's JACK devices out of its configuration, which PortAudio walks and opens
// device by device: opening one makes a JACK client, which writes a database folder in /dev/shm
// even with no JACK server to talk to. Without a server these devices cannot open anyway.
// The configuration is the process's own copy, loaded here if it was not yet.
void HideAlsaJackDevices() {
    if (snd_config_update() < 0 || snd_config == nullptr) {
        return;
    }
    snd_config_t* devices = nullptr;
    if (snd_config_search(snd_config, "pcm", &devices) < 0) {
        return;
    }
    std::vector<snd_config_t*> jack;
    snd_config_iterator_t at = nullptr;
    snd_config_iterator_t next = nullptr;
    snd_config_for_each(at, next, devices) {
        snd_config_t* device = snd_config_iterator_entry(at);
        snd_config_t* type = nullptr;
        const char* typeName = nullptr;
        if (snd_config_search(device, "type", &type) >= 0 && snd_config_get_string(type, &typeName) >= 0 &&
            std::strcmp(typeName, "jack") == 0) {
            jack.push_back(device);
        }
    }
    for (snd_config_t* device : jack) {
        snd_config_delete(device);
    }
}

// PortAudio's libraries held, under PaMutex: the first one's Pa_Initialize enumerates the devices.
int g_heldLibraries = 0;

// One reference on PortAudio's library state: initialised by Acquire, terminated by the destructor.
// Callers hold PaMutex.
class PaLibrary {
public:
    static std::unique_ptr<PaLibrary> Acquire() {
        static std::once_flag quiet;
        std::call_once(quiet, QuietHostDiagnostics);
        if (g_heldLibraries == 0 && !JackServerRuns()) {
            HideAlsaJackDevices();
        }
        if (Pa_Initialize() != paNoError) {
            return nullptr;
        }
        ++g_heldLibraries;
        return std::unique_ptr<PaLibrary>(new PaLibrary());
    }
    ~PaLibrary() {
        --g_heldLibraries;
        Pa_Terminate();
    }
    PaLibrary(const PaLibrary&) = delete;
    PaLibrary& operator=(const PaLibrary&) = delete;

private:
    PaLibrary() = default;
};

struct StreamCloser {
    void operator()(PaStream* stream) const { Pa_CloseStream(stream); }
};
using StreamHandle = std::unique_ptr<PaStream, StreamCloser>;

bool DefaultParameters(PaDeviceIndex device, bool input, PaStreamParameters& parameters) {
    const PaDeviceInfo* info = device == paNoDevice ? nullptr : Pa_GetDeviceInfo(device);
    if (info == nullptr) {
        return false;
    }
    parameters.device = device;
    parameters.channelCount = kStreamChannels;
    parameters.sampleFormat = paInt16;
    parameters.suggestedLatency =
        std::max(CPortAudioBackend::kMinLatencySeconds,
                 input ? info->defaultLowInputLatency : info->defaultLowOutputLatency);
    parameters.hostApiSpecificStreamInfo = nullptr;
    return true;
}

}  // namespace

// PortAudio's JACK host API, which Pa_Initialize sets up beside ALSA's: it opens a JACK client,
// and the JACK library writes its database folder in /dev/shm even when no server runs. Only the
// default device of the default host API is ever opened here, and ALSA's comes first, so the JACK
// host API is set up only where a JACK server runs. Debian's PortAudio exports its host APIs'
// initialisers and reaches them through its dynamic symbol table, so this definition, exported by
// the program, stands in for its own; that one is found behind it.
struct PaUtilHostApiRepresentation;
extern "C" __attribute__((visibility("default"))) PaError PaJack_Initialize(
    PaUtilHostApiRepresentation** hostApi, PaHostApiIndex index) {
    using Initialize = PaError (*)(PaUtilHostApiRepresentation**, PaHostApiIndex);
    if (JackServerRuns()) {
        if (auto own = reinterpret_cast<Initialize>(::dlsym(RTLD_NEXT, "PaJack_Initialize"))) {
            return own(hostApi, index);
        }
    }
    // What PortAudio's own answers without a server: no host API, no error.
    *hostApi = nullptr;
    return paNoError;
}

struct CPortAudioBackend::Impl {
    // Fields are changed under PaMutex while no callback runs; the callback reads sink and input.
    std::unique_ptr<PaLibrary> library;
    StreamHandle stream;
    IAudioStreamSink* sink = nullptr;
    bool input = false;
    bool started = false;

    static int Callback(const void* in, void* out, unsigned long frames, const PaStreamCallbackTimeInfo*,
                        PaStreamCallbackFlags, void* user) {
        auto* self = static_cast<Impl*>(user);
        const int count = static_cast<int>(frames);
        if (self->input && in != nullptr) {
            self->sink->OnCaptureSamples(static_cast<const std::int16_t*>(in), count);
        }
        self->sink->OnRenderSamples(static_cast<std::int16_t*>(out), count);
        return paContinue;
    }

    void StopLocked() {
        if (started) {
            Pa_StopStream(stream.get());
            started = false;
        }
    }

    void CloseLocked() {
        StopLocked();
        stream.reset();
        sink = nullptr;
        input = false;
    }
};

CPortAudioBackend::CPortAudioBackend() : m_impl(std::make_unique<Impl>()) {}

CPortAudioBackend::~CPortAudioBackend() {
    std::lock_guard lock(PaMutex());
    m_impl->CloseLocked();
    m_impl->library.reset();
}

bool CPortAudioBackend::HasDefaultOutput() {
    std::lock_guard lock(PaMutex());
    const std::unique_ptr<PaLibrary> library = PaLibrary::Acquire();
    return library != nullptr && Pa_GetDefaultOutputDevice() != paNoDevice;
}

int CPortAudioBackend::Open(bool withInput, IAudioStreamSink* sink) {
    std::lock_guard lock(PaMutex());
    Impl& impl = *m_impl;
    impl.CloseLocked();
    if (sink == nullptr) {
        return -1;
    }
    if (!impl.library) {
        impl.library = PaLibrary::Acquire();
        if (!impl.library) {
            return -1;
        }
    }
    PaStreamParameters output{};
    PaStreamParameters input{};
    PaStream* stream = nullptr;
    PaError error = paDeviceUnavailable;
    if (DefaultParameters(Pa_GetDefaultOutputDevice(), false, output) &&
        (!withInput || DefaultParameters(Pa_GetDefaultInputDevice(), true, input))) {
        error = Pa_OpenStream(&stream, withInput ? &input : nullptr, &output, kStreamRate, kFramesPerBuffer,
                              paNoFlag, &Impl::Callback, &impl);
    }
    if (error != paNoError) {
        EngineLog(GeneralLog(), "Pa_OpenStream result:%d\n", error);
        // PortAudio lists devices only when initialised: letting go of it makes the next Open see a
        // card plugged in meanwhile.
        impl.library.reset();
        return -1;
    }
    impl.stream.reset(stream);
    impl.sink = sink;
    impl.input = withInput;
    return 0;
}

void CPortAudioBackend::Close() {
    std::lock_guard lock(PaMutex());
    m_impl->CloseLocked();
}

int CPortAudioBackend::Start() {
    std::lock_guard lock(PaMutex());
    Impl& impl = *m_impl;
    if (!impl.stream) {
        return -1;
    }
    if (!impl.started) {
        const PaError error = Pa_StartStream(impl.stream.get());
        if (error != paNoError) {
            EngineLog(GeneralLog(), "Pa_StartStream result:%d\n", error);
            return -1;
        }
        impl.started = true;
    }
    return 0;
}

void CPortAudioBackend::Stop() {
    std::lock_guard lock(PaMutex());
    m_impl->StopLocked();
}

bool CPortAudioBackend::IsOpen() const {
    std::lock_guard lock(PaMutex());
    return m_impl->stream != nullptr;
}

bool CPortAudioBackend::HasInput() const {
    std::lock_guard lock(PaMutex());
    return m_impl->stream != nullptr && m_impl->input;
}

bool CPortAudioBackend::IsStarted() const {
    std::lock_guard lock(PaMutex());
    return m_impl->started;
}

void CPortAudioBackend::SetSessionListener(IAudioSessionListener*) {}
