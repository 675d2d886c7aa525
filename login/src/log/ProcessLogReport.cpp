/*
 * Keeps a bounded list of login step records, stores it as a property list and sends it in
 * batches, either through a transfer object or as an encrypted log package over HTTP. A batch
 * moves from m_loginArray to m_loginArrayForSend, is turned into compressed JSON, and ends in
 * reportSucc, which drops it, or reportFailed, which puts it back. Both ends rewrite the file.
 * While a batch is out, no second one can start. The methods that change this state assert that
 * they run on the owner loop.
 */
#include "login/log/ProcessLogReport.h"

#include <nlohmann/json.hpp>

#include "login/PfloginPlatformData.h"
#include "login/PloginBytes.h"
#include "login/log/PloginLog.h"
#include "platform/Files.h"
#include "platform/HomeFiles.h"
#include "platform/Plist.h"
#include "platform/Zlib.h"

namespace login {

namespace {

constexpr const char* kLogKey = "log";

// The log list is stored last, so a step value that also has the key "log" is replaced by the
// list. Reading back relies on that key holding an array.
platform::PlistValue archiveStep(const ProcessReportStep& step) {
    platform::PlistDict dict;
    for (const auto& [key, value] : step.values) {
        dict[key] = value;
    }
    platform::PlistArray log;
    for (const auto& entry : step.log) {
        platform::PlistDict one;
        for (const auto& [key, value] : entry) {
            one[key] = value;
        }
        log.emplace_back(std::move(one));
    }
    dict[kLogKey] = std::move(log);
    return dict;
}

// Entries that are not text are skipped. This is also what keeps the "log" array out of a step's
// values in unarchiveStep.
std::map<std::string, std::string> textsOf(const platform::PlistDict& dict) {
    std::map<std::string, std::string> texts;
    for (const auto& [key, value] : dict) {
        if (const auto* text = value.as<std::string>()) {
            texts[key] = *text;
        }
    }
    return texts;
}

// Takes whatever has the expected shape: a missing or wrongly typed log leaves the step with an
// empty log, and a log entry that is not a dictionary is skipped.
ProcessReportStepRef unarchiveStep(const platform::PlistDict& dict) {
    auto step = std::make_shared<ProcessReportStep>();
    step->values = textsOf(dict);
    if (const auto it = dict.find(kLogKey); it != dict.end()) {
        if (const auto* log = it->second.as<platform::PlistArray>()) {
            for (const auto& entry : *log) {
                if (const auto* one = entry.as<platform::PlistDict>()) {
                    step->log.push_back(textsOf(*one));
                }
            }
        }
    }
    return step;
}

// Mirrors archiveStep for the report text, including that the log list wins over a value with the
// same key.
nlohmann::ordered_json stepJson(const ProcessReportStep& step) {
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    for (const auto& [key, value] : step.values) {
        json[key] = value;
    }
    nlohmann::ordered_json log = nlohmann::ordered_json::array();
    for (const auto& entry : step.log) {
        nlohmann::ordered_json one = nlohmann::ordered_json::object();
        for (const auto& [key, value] : entry) {
            one[key] = value;
        }
        log.push_back(std::move(one));
    }
    json[kLogKey] = std::move(log);
    return json;
}

}  // namespace

ProcessReportHead ProcessReportHead::fromPlatform(const PfloginPlatformData& platform) {
    ProcessReportHead head;
    head.osVersion = platform.iosVer();
    head.appVersion = platform.appBundleShortVersionString().value_or("");
    head.sdkVersion = platform.pfloginBigVer();
    head.ksid = platform.guidForReport();
    head.buildTime = platform.pfloginBuildTime();
    head.sdkVersionText = platform.pfloginIosSdkVer();
    head.device = platform.devType();
    head.bundleId = platform.appMainBundleIndentify().value_or("");
    head.displayName = platform.appDisplayName();
    return head;
}

ProcessLogReport::ProcessLogReport(ProcessLogReportServices services)
    : m_loop(services.owner),
      m_filePath(std::move(services.storePath)),
      m_head(std::move(services.head)),
      m_core(services.core),
      m_transferFactory(std::move(services.transferFactory)),
      m_wall(services.wallClock),
      m_uploadTool(services.http, services.owner, std::move(services.uploadSettings)) {
    // A failed read just leaves the list empty, without a log line. A file that reads but does not
    // parse as an array is logged and also leaves the list empty.
    const auto bytes = platform::readFile(m_filePath, platform::homefile::kProcessLog);
    if (!bytes.ok()) {
        return;
    }
    const auto parsed = platform::parsePlist(bytes.value());
    const auto* array = parsed.ok() ? parsed.value().as<platform::PlistArray>() : nullptr;
    if (array == nullptr) {
        PLOGIN_LOG(2, "report store unreadable; starting empty");
        return;
    }
    for (const auto& entry : *array) {
        if (const auto* dict = entry.as<platform::PlistDict>()) {
            m_loginArray.push_back(unarchiveStep(*dict));
        }
    }
}

ProcessLogReport::~ProcessLogReport() = default;

// Changes memory only; the file is updated by writeTofile. Once the limit is passed, the step at
// the front is dropped.
void ProcessLogReport::addObject(ProcessReportStepRef step) {
    m_loop.assertOnLoop();
    if (!step) {
        return;
    }
    m_loginArray.push_back(std::move(step));
    if (m_loginArray.size() > kProcessReportKept) {
        m_loginArray.erase(m_loginArray.begin());
    }
}

// Writes the waiting steps and not a batch that is being sent. The file is replaced as a whole and
// is readable by its owner alone.
void ProcessLogReport::writeTofile() {
    m_loop.assertOnLoop();
    platform::PlistArray array;
    for (const auto& step : m_loginArray) {
        array.push_back(archiveStep(*step));
    }
    if (!platform::writePlist(m_filePath, platform::PlistValue(std::move(array)), 0600).ok()) {
        PLOGIN_LOG(2, "report store not written");
    }
}

// The optional doubles as the busy flag: it has a value from here until reportSucc or
// reportFailed. An empty list is taken too and still counts as a batch.
bool ProcessLogReport::takeBatch() {
    if (m_loginArrayForSend) {
        return false;
    }
    m_loginArrayForSend = std::move(m_loginArray);
    // A moved-from vector has an unspecified content, so it is cleared before new steps are added.
    m_loginArray.clear();
    return true;
}

// Sends the batch through the transfer object. The outcome arrives later in tranSuccessWithData or
// tranFailed, so every early way out after takeBatch has to call reportFailed, or no later report
// could start.
void ProcessLogReport::reportLog(std::string_view account, std::uint32_t appid) {
    m_loop.assertOnLoop();
    if (!takeBatch()) {
        return;
    }
    // Made on first use and kept for later reports; it gets this object as the receiver of its
    // callbacks.
    if (!m_transportSdk) {
        m_transportSdk = m_transferFactory(*this);
    }
    const auto data = jsonLoginData();
    if (!data) {
        reportFailed();
        return;
    }
    const std::int32_t result = m_transportSdk->sendToPfloginTran(account, appid, kProcessReportRole, *data);
    if (result != kTranSendOk) {
        // No callback follows a refused send: the batch goes back at once.
        PLOGIN_LOG(2, "report not sent: %d", result);
        reportFailed();
    }
}

// Sends the batch as a log package to the HTTP log server instead of through the transfer object.
// An account without user info is reported with uin 0.
void ProcessLogReport::reportErrorLog(std::string_view account, std::uint32_t appid) {
    m_loop.assertOnLoop();
    if (!takeBatch()) {
        return;
    }
    const auto user = m_core.getBasicUserInfo(account);
    const std::uint32_t uin = user ? user->dwUserUin : 0;
    std::optional<std::string> uinText;
    // Signatures are looked up by uin text, so a name account is translated first. If no
    // translation exists, the lookup is skipped.
    if (m_core.isNameAccount(account)) {
        uinText = m_core.sdkNameDictionary(account);
    } else {
        uinText = std::string(account);
    }
    // Stays null when no signature is found; makeLogPkg then falls back to the configured package
    // key. The pointer refers into the signature store and is used only during this call.
    const MemSig* st = nullptr;
    if (uinText) {
        const auto& store = m_core.sdkSigDictionary();
        if (const auto it = store.find(*uinText); it != store.end()) {
            st = it->second.sigByAppid(appid, "ST");
        }
    }
    const auto data = jsonLoginData();
    const auto package =
        data ? m_uploadTool.makeLogPkg(kLogPkgTypeReport, *data, uin, appid, st, m_wall.unixSeconds())
             : std::nullopt;
    if (!package) {
        reportFailed();
        return;
    }
    // One of these two callbacks has to run for the batch to end. Without a server address,
    // uploadLogPkg still reports failure.
    m_uploadTool.uploadLogPkg(*package, m_liveness.wrap([this] { reportSucc(); }),
                              m_liveness.wrap([this] { reportFailed(); }));
}

void ProcessLogReport::tranSuccessWithData(std::span<const std::uint8_t> /*data*/) {
    reportSucc();
}

void ProcessLogReport::tranFailed(std::int32_t result, const std::optional<std::string>& /*msg*/) {
    PLOGIN_LOG(2, "report transfer failed: %d", result);
    reportFailed();
}

void ProcessLogReport::reportSucc() {
    m_loop.assertOnLoop();
    // The batch is dropped before the write. Steps added while it was out stay in m_loginArray and
    // are what the file now holds.
    m_loginArrayForSend.reset();
    writeTofile();
}

void ProcessLogReport::reportFailed() {
    m_loop.assertOnLoop();
    // A failure that arrives when no batch is out changes nothing, not even the file.
    if (!m_loginArrayForSend) {
        return;
    }
    // The returned batch goes behind the newer steps, so its oldest step sits at index newer. With
    // a limit of 5, 3 newer steps and 4 returned ones, index 3 is erased twice, leaving the 3
    // newer and the last 2 returned. Once the batch is used up, erasing goes on from the front.
    const std::size_t newer = m_loginArray.size();
    m_loginArray.insert(m_loginArray.end(), m_loginArrayForSend->begin(), m_loginArrayForSend->end());
    m_loginArrayForSend.reset();
    // Repeated failures must not grow the store without bound: the oldest steps (the front of the
    // returned batch) give way first.
    while (m_loginArray.size() > kProcessReportKept) {
        const std::size_t oldest = newer < m_loginArray.size() ? newer : 0;
        m_loginArray.erase(m_loginArray.begin() + static_cast<std::ptrdiff_t>(oldest));
    }
    writeTofile();
}

// Describes the batch being sent, so takeBatch has to run first; without a batch "lst" is an empty
// array. The "disp_name" key is left out when there is no display name.
std::string ProcessLogReport::jsonLoginString() const {
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["os"] = "1";
    json["os_v"] = m_head.osVersion;
    json["app_v"] = m_head.appVersion;
    json["sdk_v"] = std::to_string(m_head.sdkVersion);
    json["ksid"] = m_head.ksid;
    json["btime"] = m_head.buildTime;
    json["bver"] = m_head.sdkVersionText;
    json["device"] = m_head.device;
    json["app_n"] = m_head.bundleId;
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    if (m_loginArrayForSend) {
        for (const auto& step : *m_loginArrayForSend) {
            list.push_back(stepJson(*step));
        }
    }
    json["lst"] = std::move(list);
    if (m_head.displayName) {
        json["disp_name"] = *m_head.displayName;
    }
    // Texts that are not UTF-8 are carried with replacement characters rather than lost.
    return json.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// Packs the report as two fixed bytes, a 16-bit length and the compressed text: 300 compressed
// bytes give 304 in all. The limit is checked before the length is narrowed to 16 bits.
std::optional<std::vector<std::uint8_t>> ProcessLogReport::jsonLoginData() const {
    const auto packed = platform::zlibCompress(asBytes(jsonLoginString()));
    if (!packed || packed->size() > kProcessReportDataLimit) {
        PLOGIN_LOG(2, "report text does not compress into its limit");
        return std::nullopt;
    }
    std::vector<std::uint8_t> data{0x00, 0x01};
    put_u16(data, static_cast<std::uint16_t>(packed->size()));
    put_bytes(data, *packed);
    return data;
}

}  // namespace login
