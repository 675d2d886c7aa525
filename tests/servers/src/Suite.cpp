#include "servers/Suite.h"

#include <unistd.h>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>

#include "Roles.h"
#include "login/EcdhKey.h"

namespace servers {

namespace {

std::string hexOf(const std::vector<std::uint8_t>& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (const auto b : bytes) {
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 15]);
    }
    return out;
}

std::vector<std::uint8_t> loginPublicKey(const World& world) {
    const auto pair = login::EcdhKeyPair::fromPrivateKey(world.loginPrivateKey);
    return pair ? pair->publicKey() : std::vector<std::uint8_t>{};
}

}  // namespace

bool writeFileReplacing(const std::filesystem::path& file, const std::string& content) {
    const auto temporary = file.string() + ".tmp" + std::to_string(::getpid());
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out || !(out << content) || !out.flush()) {
            return false;
        }
    }
    std::error_code ec;
    std::filesystem::rename(temporary, file, ec);
    return !ec;
}

StateFileWriter::StateFileWriter(std::filesystem::path file, Write write)
    : m_file(std::move(file)), m_write(write ? std::move(write) : Write(writeFileReplacing)) {
    m_thread = std::thread([this] { run(); });
}

StateFileWriter::~StateFileWriter() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_changed.notify_all();
    m_thread.join();
}

void StateFileWriter::save(std::string content) {
    {
        std::lock_guard lock(m_mutex);
        m_waiting = std::move(content);
    }
    m_changed.notify_all();
}

void StateFileWriter::flush() {
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return !m_waiting && !m_writing; });
}

void StateFileWriter::run() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [this] { return m_waiting || m_stopping; });
        if (!m_waiting) {
            return;
        }
        const std::string content = std::move(*m_waiting);
        m_waiting.reset();
        m_writing = true;
        lock.unlock();
        (void)m_write(m_file, content);
        lock.lock();
        m_writing = false;
        m_changed.notify_all();
    }
}

Suite::Suite(const World& world, SuiteOptions options, SuiteLog& log)
    : m_world(world), m_options(std::move(options)), m_log(log), m_accounts(m_world, m_options.runFolder) {}

Suite::~Suite() {
    // Roles stop in reverse order of their start.
    while (!m_roles.empty()) {
        m_roles.pop_back();
    }
}

std::unique_ptr<Suite> Suite::start(const World& world, SuiteOptions options, SuiteLog& log,
                                    std::string& error) {
    std::error_code ec;
    std::filesystem::create_directories(options.runFolder / "ports", ec);
    if (ec) {
        error = options.runFolder.string() + ": " + ec.message();
        return nullptr;
    }
    std::unique_ptr<Suite> suite(new Suite(world, std::move(options), log));
    using Factory = std::unique_ptr<SuiteRole> (*)(Suite&);
    const std::vector<std::pair<std::string, Factory>> factories = {
        {"login", makeLoginRole},           {"directory", makeDirectoryRole},
        {"proxy", makeProxyRole},           {"statistics", makeStatisticsRole},
        {"join_events", makeJoinEventRole}, {"log_upload", makeLogUploadRole},
        {"content", makeContentRole},       {"voice", makeVoiceRole},
        {"video", makeVideoRole},           {"update", makeUpdateRole},
        {"feedback", makeFeedbackRole},     {"head_upload", makeHeadUploadRole}};
    for (const auto& [name, factory] : factories) {
        if (suite->m_options.roles.count(name) == 0) {
            continue;
        }
        try {
            suite->m_roles.push_back(factory(*suite));
        } catch (const std::exception& e) {
            error = "role " + name + ": " + e.what();
            return nullptr;
        }
    }
    return suite;
}

void Suite::poll() {
    for (auto& role : m_roles) {
        role->poll();
    }
}

void Suite::flushWrites() {
    for (auto& role : m_roles) {
        role->flushWrites();
    }
}

std::size_t Suite::keptRecords() const {
    std::size_t kept = 0;
    for (const auto& role : m_roles) {
        kept += role->keptRecords();
    }
    return kept;
}

std::uint16_t Suite::publishedPort(const std::string& name) const {
    std::ifstream in(m_options.runFolder / "ports" / name);
    unsigned port = 0;
    if (!(in >> port) || port > 65535) {
        return 0;
    }
    return static_cast<std::uint16_t>(port);
}

std::uint16_t Suite::portToBind(const std::string& name) const {
    const auto it = m_world.ports.find(name);
    if (it != m_world.ports.end() && it->second != 0) {
        return it->second;
    }
    return publishedPort(name);
}

void Suite::publish(const std::string& name, std::uint16_t port) {
    (void)writeFileReplacing(m_options.runFolder / "ports" / name, std::to_string(port) + "\n");
}

std::optional<std::filesystem::path> Suite::writeClientSettings() const {
    using nlohmann::json;
    json settings = json::object();
    const auto endpoint = [&](const std::string& name) -> json {
        const auto port = publishedPort(name);
        return port == 0 ? json() : json{{"host", "127.0.0.1"}, {"port", port}};
    };
    if (const auto tcp = publishedPort("login"); tcp != 0) {
        const auto http = publishedPort("login_http");
        settings["login"] = {
            {"tcp", json::array({{{"host", "127.0.0.1"}, {"port", tcp}, {"timeout", 20}}})},
            {"http", json::array({{{"host", "127.0.0.1"}, {"port", http}, {"timeout", 20}}})},
            {"transfer_port", publishedPort("login_transfer")},
            {"public_key", hexOf(loginPublicKey(m_world))},
        };
    }
    if (auto dir = endpoint("directory"); !dir.is_null()) {
        settings["directory"] = dir;
    }
    if (auto proxy = endpoint("proxy"); !proxy.is_null()) {
        settings["last_resort_proxy"] = proxy;
    }
    if (const auto port = publishedPort("statistics"); port != 0) {
        settings["statistics_report_url"] = "http://127.0.0.1:" + std::to_string(port) + "/mstat/report";
    }
    if (auto join = endpoint("join_events"); !join.is_null()) {
        settings["join_event_report"] = join;
    }
    if (const auto port = publishedPort("log_upload"); port != 0) {
        // The client adds the log path itself.
        settings["log_upload_url"] = "http://127.0.0.1:" + std::to_string(port);
        if (m_world.logUploadKey) {
            settings["log_upload_key"] =
                hexOf(std::vector<std::uint8_t>(m_world.logUploadKey->begin(), m_world.logUploadKey->end()));
        }
    }
    // Pictures, logos and gift icons: plain-http hosts with the content role's port.
    if (const auto port = publishedPort("update"); port != 0) {
        settings["update_url"] = "http://127.0.0.1:" + std::to_string(port) + "/queryversionupdate";
    }
    if (auto feedback = endpoint("feedback"); !feedback.is_null()) {
        // The feedback server speaks plain HTTP, here as on its usual port.
        settings["feedback"] = feedback;
    }
    if (auto upload = endpoint("head_upload"); !upload.is_null()) {
        settings["head_upload"] = upload;
    }
    if (const auto port = publishedPort("content"); port != 0) {
        const std::string host = "127.0.0.1:" + std::to_string(port);
        settings["image_host"] = host;
        settings["logo_host"] = host;
        settings["gift_host"] = host;
        // The web pages at their fixed paths, from the same server.
        settings["announce_host"] = host;
        settings["forum_host"] = host;
        settings["recovery_host"] = host;
        settings["agreement_host"] = host;
    }
    const auto file = m_options.runFolder / "client-settings.json";
    if (!writeFileReplacing(file, settings.dump(2) + "\n")) {
        return std::nullopt;
    }
    return file;
}

}  // namespace servers
