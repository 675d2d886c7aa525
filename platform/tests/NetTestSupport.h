#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "platform/ManualLoop.h"
#include "platform/NetworkService.h"

namespace nettest {

// A resolver that keeps every request unanswered, for time-outs that must start before any
// connection attempt.
class SilentResolver final : public platform::Resolver {
public:
    void resolve(const std::string&, Callback done) override {
        std::lock_guard lock(m_mutex);
        m_held.push_back(std::move(done));
    }
    // Drops the held requests; called before the network service goes away.
    void forget() {
        std::lock_guard lock(m_mutex);
        m_held.clear();
    }

private:
    std::mutex m_mutex;
    std::vector<Callback> m_held;  // guarded by m_mutex
};

inline std::vector<std::uint8_t> bytesOf(const std::string& text) {
    return {text.begin(), text.end()};
}

}  // namespace nettest
