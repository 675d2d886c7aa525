/*
 * Works on the single settings object that logWriterSettings() returns by reference. Captures may
 * therefore be nested but must end in reverse order, since each one puts back what it found when
 * it was made.
 */
#pragma once
// Switches the application's log writer on into a text for one test and puts its settings back.

#include <sstream>
#include <string>

#include "core/LogWriter.h"

namespace coretest {

class LogWriterCapture {
public:
    explicit LogWriterCapture(int minimumLevel = 1) : m_saved(core::logWriterSettings()) {
        auto& settings = core::logWriterSettings();
        settings.enabled = true;
        settings.minimumLevel = minimumLevel;
        // The settings now point into this object. That is why it cannot be copied, and why the
        // destructor restores them before the stream goes away.
        settings.out = &m_text;
    }
    ~LogWriterCapture() { core::logWriterSettings() = m_saved; }
    LogWriterCapture(const LogWriterCapture&) = delete;
    LogWriterCapture& operator=(const LogWriterCapture&) = delete;

    [[nodiscard]] std::string text() const { return m_text.str(); }
    // Lines whose message ends with the text, each "[[time]\t[letter]\t[function]\tmessage\r\n".
    [[nodiscard]] int count(const std::string& letterAndMessage) const {
        // The argument is a level letter, one separator and the message: "E lost" looks for
        // "\t[E]\t" and the ending "\tlost\r\n". A text shorter than two characters makes substr
        // throw.
        const std::string all = m_text.str();
        const std::string level = "\t[" + letterAndMessage.substr(0, 1) + "]\t";
        const std::string message = "\t" + letterAndMessage.substr(2) + "\r\n";
        int found = 0;
        for (std::size_t start = 0; start < all.size();) {
            const std::size_t end = all.find("\r\n", start);
            // A last piece without its line end is not counted.
            if (end == std::string::npos) {
                break;
            }
            const std::string line = all.substr(start, end + 2 - start);
            // The length is compared first, because the subtraction below would wrap round on a
            // line shorter than the message.
            if (line.find(level) != std::string::npos && line.size() >= message.size() &&
                line.compare(line.size() - message.size(), message.size(), message) == 0) {
                ++found;
            }
            start = end + 2;
        }
        return found;
    }

private:
    core::LogWriterSettings m_saved;
    std::ostringstream m_text;
};

}  // namespace coretest
