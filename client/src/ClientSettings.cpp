/*
 * Turns a JSON settings text into a ClientSettings, or into one line of text that names the faulty
 * key. The helpers throw a SettingsFault at the first value they reject, build() lets it pass
 * through and parseClientSettings() catches it, so half-filled settings never come out. A known
 * key that is absent leaves its field at the default, but one that is present must hold a valid
 * value. readClientSettings() adds the file: it limits the size, refuses settings without the
 * login public key and puts the file's name before the error.
 */
#include "client/ClientSettings.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <string_view>

#include "login/EcdhKey.h"
#include "platform/Files.h"

namespace client {

namespace {

using nlohmann::json;

// Settings are a page of JSON: a larger file is not one.
constexpr std::size_t kSettingsFileLimit = 1024 * 1024;

// Whether the key is a point the login library can agree a key with: every login would otherwise
// fail later, with the reason only in the library's log. The server's key is kept whole (49 bytes)
// or compressed (25).
bool isLoginServerKey(const std::vector<std::uint8_t>& key) {
    // The size is tested first, so only the two known lengths reach the library. The key pair made
    // next is thrown away: a trial agreement shows whether the point is usable, and its result is
    // dropped. A failure to generate the pair also gives false.
    if (key.size() != login::kEcdhPublicKeySize && key.size() != login::kEcdhUncompressedPublicKeySize) {
        return false;
    }
    const auto pair = login::EcdhKeyPair::generate();
    return pair && pair->shareKey(key).has_value();
}

// Thrown by value and not derived from std::exception, so only a handler for this very type
// catches it. The path is the place in the JSON, such as "login.tcp[0].port".
struct SettingsFault {
    std::string path;
    std::string what;
};

std::string textAt(const json& object, const std::string& key, const std::string& path) {
    const auto it = object.find(key);
    // The type is tested before get(), which would throw the JSON library's own exception on
    // another type. A missing key, a wrong type and an empty string give the same fault, so a
    // setting is left unset by omitting its key, not by writing "".
    if (it == object.end() || !it->is_string() || it->get<std::string>().empty()) {
        throw SettingsFault{path + "." + key, "not a text"};
    }
    return it->get<std::string>();
}

std::uint16_t portAt(const json& object, const std::string& key, const std::string& path) {
    const auto it = object.find(key);
    // The parser stores non-negative whole numbers as unsigned, so -1, 80.0 and "80" are all
    // refused here. The range is tested on 64 bits before the cast: 65616 would otherwise wrap
    // round to port 80.
    if (it == object.end() || !it->is_number_unsigned() || it->get<std::uint64_t>() == 0 ||
        it->get<std::uint64_t>() > 65535) {
        throw SettingsFault{path + "." + key, "not a port"};
    }
    return static_cast<std::uint16_t>(it->get<std::uint64_t>());
}

// A server's time-out: whole seconds that the login library keeps in 16 bits, and never 0.
std::uint16_t secondsAt(const json& object, const std::string& key, const std::string& path) {
    // at() throws the library's own exception when the key is missing, so the caller must have
    // seen the key with contains() first.
    const auto& value = object.at(key);
    if (!value.is_number()) {
        throw SettingsFault{path + "." + key, "not a number of seconds"};
    }
    // Values such as 1.5 or -3 are numbers and pass the test above, so they end here and the
    // message shows them through dump().
    if (!value.is_number_unsigned() || value.get<std::uint64_t>() == 0 ||
        value.get<std::uint64_t>() > 65535) {
        throw SettingsFault{path + "." + key,
                            "a time-out out of range: " + value.dump() + " (whole seconds from 1 to 65535)"};
    }
    return static_cast<std::uint16_t>(value.get<std::uint64_t>());
}

// A host name, an IPv4 address or a bracketed IPv6 address, with an optional port: the pages'
// addresses are built around it, so a scheme, a path or a space would make another address.
bool isHostAndPort(const std::string& text) {
    // The port view keeps its leading colon until the end, which tells "no port" (empty) from "a
    // colon with nothing after it". For "example:8080" the host becomes "example" and the port
    // ":8080".
    std::string_view host = text;
    std::string_view port;
    if (!host.empty() && host.front() == '[') {
        const auto close = host.find(']');
        // A close at index 1 means "[]", with nothing between the brackets. The characters inside
        // are limited to hex digits, colons and dots, so a zone suffix with '%' is refused.
        if (close == std::string_view::npos || close == 1 ||
            host.substr(1, close - 1).find_first_not_of("0123456789abcdefABCDEF:.") !=
                std::string_view::npos) {
            return false;
        }
        port = host.substr(close + 1);
        host = host.substr(0, close + 1);
        // After the bracket comes either nothing or a colon: "[::1]:80" goes on, "[::1]80" is
        // refused.
        if (!port.empty() && port.front() != ':') {
            return false;
        }
    } else {
        // Splitting at the first colon also refuses IPv6 without brackets: "::1" leaves an empty
        // host, and "fe80::1" leaves the port "::1", whose second colon fails the digit test
        // below.
        const auto colon = host.find(':');
        if (colon != std::string_view::npos) {
            port = host.substr(colon);
            host = host.substr(0, colon);
        }
        const auto isNameChar = [](char c) {
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                   c == '.';
        };
        if (host.empty() || host.front() == '.' || host.front() == '-' ||
            !std::all_of(host.begin(), host.end(), isNameChar)) {
            return false;
        }
    }
    if (port.empty()) {
        return true;
    }
    port.remove_prefix(1);
    // This must come before std::stol, which throws when it finds no digits and also accepts signs
    // and leading spaces. Five digits give at most 99999, which fits a long on every platform; the
    // range test then refuses 65536 and above, and 0.
    if (port.empty() || port.size() > 5 ||
        !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return false;
    }
    const long number = std::stol(std::string(port));
    return number > 0 && number <= 65535;
}

std::string hostAt(const json& object, const std::string& key, const std::string& path) {
    std::string text = textAt(object, key, path);
    if (!isHostAndPort(text)) {
        throw SettingsFault{path + "." + key, "not a host (a name or address, with an optional port)"};
    }
    return text;
}

// The scheme of a server section: plain or secure HTTP, nothing else.
std::string schemeAt(const json& section, const std::string& path) {
    std::string scheme = textAt(section, "scheme", path);
    // The comparison is case-sensitive, so "HTTPS" is refused.
    if (scheme != "http" && scheme != "https") {
        throw SettingsFault{path + ".scheme", "not http or https"};
    }
    return scheme;
}

// Joins path and key without a dot, unlike the other helpers, so callers at the top level pass ""
// and get "login" rather than ".login". The reference points into the given object and lives only
// as long as it does. The key must exist, as for secondsAt().
const json& objectAt(const json& object, const std::string& key, const std::string& path) {
    const auto& value = object.at(key);
    if (!value.is_object()) {
        throw SettingsFault{path + key, "not an object"};
    }
    return value;
}

// The returned list has at least one entry; useEverywhere() and build() call front() on it without
// a test of their own.
std::vector<login::HostEntry> hostList(const json& value, const std::string& path) {
    if (!value.is_array() || value.empty()) {
        throw SettingsFault{path, "not a list of servers"};
    }
    std::vector<login::HostEntry> out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        // The index goes into the path, so a bad port in the second server reads
        // "login.tcp[1].port: not a port".
        const std::string at = path + "[" + std::to_string(i) + "]";
        if (!value[i].is_object()) {
            throw SettingsFault{at, "not an object"};
        }
        login::HostEntry entry;
        entry.acHostName = textAt(value[i], "host", at);
        // The length counts bytes, not characters. The message spells out 31 itself, so it has to
        // change together with kMaxHostNameLength.
        if (entry.acHostName.size() > login::kMaxHostNameLength) {
            throw SettingsFault{at + ".host", "longer than 31 bytes"};
        }
        entry.wPort = portAt(value[i], "port", at);
        // The default stands unless the entry brings its own time-out; a bad one is a fault and
        // does not fall back to it.
        entry.wTimeout = login::kServerSetTimeout;
        if (value[i].contains("timeout")) {
            entry.wTimeout = secondsAt(value[i], "timeout", at);
        }
        out.push_back(std::move(entry));
    }
    return out;
}

// The same servers for every network and carrier: the settings name one deployment.
void useEverywhere(login::ServerTables::PerKind& kind, const std::vector<login::HostEntry>& hosts) {
    kind.defaults = hosts;
    kind.mobile = hosts;
    kind.unicom = hosts;
    // Two entries go in here: one server A gives A, A, while A, B, C gives A, B and leaves C to
    // the other lists. An empty list would make front() undefined.
    kind.domains = {hosts.front(), hosts.size() > 1 ? hosts[1] : hosts.front()};
}

// Two digits make one byte, the first being the high half: "4f" gives 4 << 4 | 15, that is 79.
// Both letter cases are accepted, but no "0x" prefix or spaces. textAt() refuses an empty text, so
// the result has at least one byte.
std::vector<std::uint8_t> hexAt(const json& object, const std::string& key, const std::string& path) {
    const std::string text = textAt(object, key, path);
    if (text.size() % 2 != 0) {
        throw SettingsFault{path + "." + key, "not a hex text"};
    }
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const auto digit = [&](char c) -> int {
            if (c >= '0' && c <= '9')
                return c - '0';
            if (c >= 'a' && c <= 'f')
                return c - 'a' + 10;
            if (c >= 'A' && c <= 'F')
                return c - 'A' + 10;
            throw SettingsFault{path + "." + key, "not a hex text"};
        };
        out.push_back(static_cast<std::uint8_t>(digit(text[i]) << 4 | digit(text[i + 1])));
    }
    return out;
}

// The two halves of the login's fallback key pair come together: a compressed point of the login
// curve and the 16-byte share key it gives with the server's key.
login::EcdhFallbackPair fallbackPairAt(const json& loginPart) {
    // Either half alone is a fault, and the loop puts the absent half's key in the path.
    for (const char* key : {"ecdh_fallback_public_key", "ecdh_fallback_share_key"}) {
        if (!loginPart.contains(key)) {
            throw SettingsFault{std::string("login.") + key,
                                "not set beside the other half of the fallback pair"};
        }
    }
    login::EcdhFallbackPair pair;
    pair.publicKey = hexAt(loginPart, "ecdh_fallback_public_key", "login");
    // isLoginServerKey() would also accept the uncompressed form, so the compressed size is
    // required separately. A point of the right size that is not on the curve gets the same
    // message.
    if (pair.publicKey.size() != login::kEcdhPublicKeySize || !isLoginServerKey(pair.publicKey)) {
        throw SettingsFault{"login.ecdh_fallback_public_key",
                            "not a compressed point of the login curve (" +
                                std::to_string(pair.publicKey.size()) + " bytes; a point has " +
                                std::to_string(login::kEcdhPublicKeySize) + ")"};
    }
    const auto share = hexAt(loginPart, "ecdh_fallback_share_key", "login");
    if (share.size() != pair.shareKey.size()) {
        throw SettingsFault{"login.ecdh_fallback_share_key",
                            "not 16 bytes (" + std::to_string(share.size()) + ")"};
    }
    // The destination has a fixed size, and std::copy does not check it; the comparison above is
    // what keeps the copy within bounds.
    std::copy(share.begin(), share.end(), pair.shareKey.begin());
    return pair;
}

ClientSettings build(const json& root) {
    if (!root.is_object()) {
        throw SettingsFault{"(top)", "not an object"};
    }
    ClientSettings settings;
    if (root.contains("login")) {
        const json& loginPart = objectAt(root, "login", "");
        // On a const object, operator[] with an absent key is undefined, so the contains() test
        // must stay in front of it.
        if (loginPart.contains("tcp")) {
            const auto hosts = hostList(loginPart["tcp"], "login.tcp");
            useEverywhere(settings.loginServers.binary, hosts);
            // The first server in the list is also the imposed host, so the order in the settings
            // matters.
            settings.loginServers.imposedHost = hosts.front();
        }
        if (loginPart.contains("http")) {
            useEverywhere(settings.loginServers.http, hostList(loginPart["http"], "login.http"));
        }
        if (loginPart.contains("public_key")) {
            settings.loginPublicKey = hexAt(loginPart, "public_key", "login");
            if (!isLoginServerKey(settings.loginPublicKey)) {
                throw SettingsFault{"login.public_key",
                                    "not a public key of the login curve (" +
                                        std::to_string(settings.loginPublicKey.size()) +
                                        " bytes; a key has " + std::to_string(login::kEcdhPublicKeySize) +
                                        " or " + std::to_string(login::kEcdhUncompressedPublicKeySize) + ")"};
            }
        }
        // One key is enough to enter, so that a lone half is reported instead of silently ignored.
        if (loginPart.contains("ecdh_fallback_public_key") || loginPart.contains("ecdh_fallback_share_key")) {
            settings.loginEcdhFallback = fallbackPairAt(loginPart);
        }
        if (loginPart.contains("transfer_port")) {
            settings.loginTransferPort = portAt(loginPart, "transfer_port", "login");
        }
    }
    if (root.contains("log_upload_url")) {
        // Texts read with textAt() here, URLs included, only have to be non-empty; their form is
        // not checked.
        settings.logUpload.serverUrl = textAt(root, "log_upload_url", "(top)");
    }
    if (root.contains("log_upload_key")) {
        // The key of the log packages that carry no ST signature: 16 bytes in hexadecimal.
        const auto key = hexAt(root, "log_upload_key", "(top)");
        if (key.size() != 16) {
            throw SettingsFault{"(top).log_upload_key", "not 16 bytes (" + std::to_string(key.size()) + ")"};
        }
        // The key is optional and has no storage until emplace(), so this must come before the
        // copy through it.
        settings.logUpload.packageKey.emplace();
        std::copy(key.begin(), key.end(), settings.logUpload.packageKey->begin());
    }
    if (root.contains("sig_file_key")) {
        // The key of the login library's signature file: 16 bytes in hexadecimal.
        const auto key = hexAt(root, "sig_file_key", "(top)");
        if (key.size() != 16) {
            throw SettingsFault{"(top).sig_file_key", "not 16 bytes (" + std::to_string(key.size()) + ")"};
        }
        std::copy(key.begin(), key.end(), settings.sigFileKey.begin());
    }
    if (root.contains("directory")) {
        const json& dir = objectAt(root, "directory", "");
        // Once this section is present, host and port are both required; the same holds for
        // last_resort_proxy and join_event_report.
        settings.chain.directoryHost = textAt(dir, "host", "directory");
        settings.chain.directoryPort = portAt(dir, "port", "directory");
    }
    if (root.contains("last_resort_proxy")) {
        const json& proxy = objectAt(root, "last_resort_proxy", "");
        settings.chain.lastResortProxy = textAt(proxy, "host", "last_resort_proxy");
        settings.chain.lastResortPort = portAt(proxy, "port", "last_resort_proxy");
    }
    if (root.contains("statistics_report_url")) {
        settings.statisticsReportUrl = textAt(root, "statistics_report_url", "(top)");
    }
    if (root.contains("join_event_report")) {
        const json& join = objectAt(root, "join_event_report", "");
        settings.joinEvents.host = textAt(join, "host", "join_event_report");
        settings.joinEvents.port = portAt(join, "port", "join_event_report");
    }
    if (root.contains("image_host")) {
        settings.imageHost = textAt(root, "image_host", "(top)");
    }
    if (root.contains("logo_host")) {
        settings.logoHost = textAt(root, "logo_host", "(top)");
    }
    if (root.contains("recovery_host")) {
        // This host and the three after it go through hostAt(), so "name:8080" is accepted and
        // kept with its port, while a scheme or a path is refused.
        settings.recoveryHost = hostAt(root, "recovery_host", "(top)");
    }
    if (root.contains("agreement_host")) {
        settings.agreementHost = hostAt(root, "agreement_host", "(top)");
    }
    if (root.contains("announce_host")) {
        settings.announceHost = hostAt(root, "announce_host", "(top)");
    }
    if (root.contains("forum_host")) {
        settings.forumHost = hostAt(root, "forum_host", "(top)");
    }
    if (root.contains("head_upload")) {
        const json& upload = objectAt(root, "head_upload", "");
        // Each member here is optional on its own, as in the feedback section, so the settings can
        // change the port and keep the default host.
        if (upload.contains("scheme")) {
            settings.headUploadScheme = schemeAt(upload, "head_upload");
        }
        if (upload.contains("host")) {
            settings.headUploadHost = textAt(upload, "host", "head_upload");
        }
        if (upload.contains("port")) {
            settings.headUploadPort = portAt(upload, "port", "head_upload");
        }
    }
    if (root.contains("update_url")) {
        settings.updateUrl = textAt(root, "update_url", "(top)");
    }
    if (root.contains("feedback")) {
        const json& feedback = objectAt(root, "feedback", "");
        if (feedback.contains("scheme")) {
            settings.feedbackScheme = schemeAt(feedback, "feedback");
        }
        if (feedback.contains("host")) {
            settings.feedbackHost = textAt(feedback, "host", "feedback");
        }
        if (feedback.contains("port")) {
            settings.feedbackPort = portAt(feedback, "port", "feedback");
        }
    }
    return settings;
}

}  // namespace

ClientSettingsOrError parseClientSettings(const std::string& text) {
    // With exceptions turned off by the last argument, a syntax error comes back as a discarded
    // value, which has to be tested before use.
    const json root = json::parse(text, nullptr, false);
    if (root.is_discarded()) {
        return {std::nullopt, "not JSON"};
    }
    try {
        return {build(root), {}};
    } catch (const SettingsFault& fault) {
        return {std::nullopt, fault.path + ": " + fault.what};
    }
}

std::optional<std::string> missingForSignIn(const ClientSettings& settings) {
    // hexAt() never returns an empty key, so empty here means that the setting was absent.
    // parseClientSettings() does not make this test, so its callers can receive settings without
    // the key.
    if (settings.loginPublicKey.empty()) {
        return "login.public_key: missing (the login server's public key: no sign-in succeeds without it)";
    }
    return std::nullopt;
}

ClientSettingsOrError readClientSettings(const std::filesystem::path& file) {
    auto bytes = platform::readRegularFile(file, kSettingsFileLimit);
    if (!bytes.ok()) {
        return {std::nullopt,
                file.string() + ": cannot be read (" + std::string(platform::describe(bytes.error())) +
                    (bytes.error() == platform::StorageError::TooLarge ? ", the limit is 1 MiB)" : ")")};
    }
    auto result = parseClientSettings(std::string(bytes.value().begin(), bytes.value().end()));
    if (result.settings) {
        if (auto missing = missingForSignIn(*result.settings)) {
            result = {std::nullopt, std::move(*missing)};
        }
    }
    if (!result.settings) {
        // Serves both a parse fault and the missing key, giving for example "settings.json:
        // login.tcp[1].port: not a port". A read error has returned earlier with the name already
        // in it.
        result.error = file.string() + ": " + result.error;
    }
    return result;
}

}  // namespace client
