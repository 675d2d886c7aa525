/*
 * Runs a callback or a subclass's Run on one named thread, joined before the next starts.
 */
#include "libCSys/SysThread.h"

#include <pthread.h>

#include <algorithm>
#include <cstring>
#include <system_error>

void SysNameThisThread(const char* name) {
    // Linux allows 15 bytes and a terminator; pthread_setname_np refuses a longer name.
    char cut[16] = {};
    std::memcpy(cut, name, std::min(std::strlen(name), sizeof(cut) - 1));
    static_cast<void>(pthread_setname_np(pthread_self(), cut));
}

void CSysThread::SetName(const char* name) {
    // Cleared first, so a shorter name keeps no tail of the last.
    m_name.fill('\0');
    std::memcpy(m_name.data(), name, std::min(std::strlen(name), m_name.size() - 1));
}

CSysThread::~CSysThread() {
    Join();
}

int CSysThread::Create(Callback callback, void* data) {
    // Assigning to a std::thread that is still joinable would terminate the process.
    Join();
    m_callback = callback;
    m_data = data;
    try {
        m_thread = std::thread([this] {
            if (m_name[0] != '\0') {
                SysNameThisThread(m_name.data());
            }
            Run();
        });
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
