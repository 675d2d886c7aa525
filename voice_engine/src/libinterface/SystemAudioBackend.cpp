#include "libinterface/SystemAudioBackend.h"

CSystemAudioBackend::CSystemAudioBackend(std::string server) : m_server(std::move(server)) {}

bool CSystemAudioBackend::HasOutput() {
    return CPulseAudioBackend::ServerAnswers() || CPortAudioBackend::HasDefaultOutput();
}

int CSystemAudioBackend::Open(bool withInput, IAudioStreamSink* sink) {
    Close();
    for (IAudioBackend* backend :
         {static_cast<IAudioBackend*>(&m_server), static_cast<IAudioBackend*>(&m_card)}) {
        if (backend->Open(withInput, sink) == 0) {
            m_current = backend;
            return 0;
        }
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
