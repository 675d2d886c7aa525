#include "libinterface/SystemAudioBackend.h"

CSystemAudioBackend::CSystemAudioBackend(std::string server) : m_server(std::move(server)) {}

bool CSystemAudioBackend::HasOutput() {
    switch (CPulseAudioBackend::Probe()) {
        case CPulseAudioBackend::Reply::kAnswered:
            return true;
        case CPulseAudioBackend::Reply::kSilent:
            // Not asked again through the card layer: its default device is that same server, and
            // the layer opens it, and the server's other devices, waiting 30 s on each.
            return false;
        case CPulseAudioBackend::Reply::kAbsent:
            break;
    }
    return CPortAudioBackend::HasDefaultOutput();
}

int CSystemAudioBackend::Open(bool withInput, IAudioStreamSink* sink) {
    Close();
    if (m_server.Open(withInput, sink) == 0) {
        m_current = &m_server;
        return 0;
    }
    // A silent server is not asked again through the card layer (as in HasOutput).
    if (!m_server.ServerSilent() && m_card.Open(withInput, sink) == 0) {
        m_current = &m_card;
        return 0;
    }
    return -1;
}

void CSystemAudioBackend::Close() {
    if (m_current != nullptr) {
        m_current->Close();
        m_current = nullptr;
    }
}

int CSystemAudioBackend::Start() {
    return m_current != nullptr ? m_current->Start() : -1;
}

void CSystemAudioBackend::Stop() {
    if (m_current != nullptr) {
        m_current->Stop();
    }
}

bool CSystemAudioBackend::IsOpen() const {
    return m_current != nullptr && m_current->IsOpen();
}

bool CSystemAudioBackend::HasInput() const {
    return m_current != nullptr && m_current->HasInput();
}

bool CSystemAudioBackend::IsStarted() const {
    return m_current != nullptr && m_current->IsStarted();
}

void CSystemAudioBackend::SetSessionListener(IAudioSessionListener* listener) {
    m_server.SetSessionListener(listener);
    m_card.SetSessionListener(listener);
}
