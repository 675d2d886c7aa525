#include "libCSys/SysThread.h"

#include <system_error>

CSysThread::~CSysThread() {
    Join();
}

int CSysThread::Create(Callback callback, void* data) {
    Join();
    m_callback = callback;
    m_data = data;
    try {
        m_thread = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
        return -1;
    }
    m_created = true;
    return 0;
}

void CSysThread::Join() {
    if (m_thread.joinable()) {
        m_thread.join();
    }
    m_created = false;
}

int CSysThread::Run() {
    return m_callback != nullptr ? m_callback(m_data) : 0;
}
