#pragma once
// Keeps the log lines written while it lives, from any thread, instead of sending them to the
// standard error stream; afterwards the sink and level that were set before are back.

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Log.h"

namespace testsupport {

struct CapturedLine {
    platform::LogLevel level;
    std::string component;
    std::string message;
};

class LogCapture {
public:
    explicit LogCapture(platform::LogLevel minimum = platform::LogLevel::debug)
        : m_store(std::make_shared<Store>()),
          m_scope(
              [store = m_store](platform::LogLevel level, std::string_view component,
                                std::string_view message) {
                  std::lock_guard guard(store->lock);
                  store->lines.push_back({level, std::string(component), std::string(message)});
              },
              minimum) {}

    [[nodiscard]] std::vector<CapturedLine> lines() const {
        std::lock_guard guard(m_store->lock);
        return m_store->lines;
    }
    // The lines of one component whose message contains the text.
    [[nodiscard]] std::vector<CapturedLine> matching(std::string_view component,
                                                     std::string_view text) const {
        std::vector<CapturedLine> found;
        for (auto& line : lines()) {
            if (line.component == component && line.message.find(text) != std::string::npos) {
                found.push_back(std::move(line));
            }
        }
        return found;
    }

private:
    struct Store {
        std::mutex lock;
        std::vector<CapturedLine> lines;  // guarded by lock
    };
    // Shared with the sink: a line written on another thread as the capture ends still has a home.
    std::shared_ptr<Store> m_store;
    platform::ScopedLogSink m_scope;
};

}  // namespace testsupport
