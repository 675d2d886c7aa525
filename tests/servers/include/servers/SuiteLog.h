#pragma once
// One line per exchange: time, role, connection, direction, command/sub-command, uin, length and a
// decoded summary. Passwords, keys, signatures and tokens are never written, only their lengths.
// Any thread.

#include <cstdint>
#include <mutex>
#include <ostream>
#include <string>

namespace servers {

struct LogExchange {
    std::string role;
    std::size_t connection = 0;
    // "in" (client to server) or "out".
    std::string direction;
    std::string command;
    std::uint32_t uin = 0;
    std::size_t length = 0;
    std::string summary;
};

class SuiteLog {
public:
    explicit SuiteLog(std::ostream& out) : m_out(out) {}
    void exchange(const LogExchange& line);
    void note(const std::string& role, const std::string& text);
    // "REFUSED <role> <command> <what>": a request that breaks its record, refused in strict mode.
    void refused(const std::string& role, const std::string& command, const std::string& what);

private:
    std::mutex m_mutex;
    std::ostream& m_out;  // guarded by m_mutex
};

}  // namespace servers
