// The property lists the login library reads back when it starts, each written earlier by the
// library and possibly damaged since: a server set, the last user, the signature store (enciphered
// under the file key, as it is kept) and the login-process report store. The first input byte
// picks the file; the rest is its content. What was read must survive being written and read again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "FuzzPlatformData.h"
#include "login/MemSig.h"
#include "login/log/ProcessLogReport.h"
#include "login/net/RemortServerList.h"
#include "platform/Files.h"
#include "platform/Http.h"
#include "platform/ManualLoop.h"
#include "platform/Random.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

void writeOrDie(const std::filesystem::path& file, std::span<const std::uint8_t> bytes) {
    if (!platform::writeFileAtomically(file, bytes, 0600).ok()) {
        std::abort();
    }
}

// A server set: the slots it fills hold hosts that fit, and what a later run reads back is the same.
void serverSet(const std::filesystem::path& folder, std::span<const std::uint8_t> bytes) {
    static platform::SeededRandom random(7);
    static const login::ServerTables tables = login::ServerTables::builtIn();
    writeOrDie(folder / "ServerSetForWifi", bytes);
    const auto read = [&] {
        return login::TryServerSet::initIPListWithFileName(folder, "ServerSetForWifi",
                                                           login::NETWORK_TYPE_BIN, login::kHostTypeWifi,
                                                           std::nullopt, tables, random);
    };
    const auto set = read();
    for (const auto& host : set->astHostList()) {
        if (host.acHostName.size() > login::kMaxHostNameLength) {
            std::abort();
        }
    }
    for (int i = 0; i < 6; ++i) {
        (void)set->getNextRemortHost();
    }
    (void)set->printServerSet();
    if (set->setNowIp("10.0.0.1", 8080, "10.0.0.2", 80)) {
        const auto again = read();
        // The given address comes second, behind the one to try next.
        const auto& slots = again->astHostList();
        if (slots[0].acHostName != "10.0.0.2" || slots[0].wPort != 80 || slots[1].acHostName != "10.0.0.1" ||
            slots[1].wPort != 8080) {
            std::abort();
        }
    }
}

void lastUser(loginfuzz::FuzzPlatformData& rig, const std::filesystem::path& folder,
              std::span<const std::uint8_t> bytes) {
    writeOrDie(folder / login::kLastUserFileName, bytes);
    {
        const auto data = rig.makeData();
        (void)data->lastLoginUserAccount();
        (void)data->loginUserList();
        data->setLastLoginUserAccount("10001");
    }
    if (rig.makeData()->lastLoginUserAccount() != "10001") {
        std::abort();
    }
}

// Enciphered by the library itself, so that the store's parser sees the input and not the cipher.
void signatureStore(loginfuzz::FuzzPlatformData& rig, std::span<const std::uint8_t> bytes) {
    if (!rig.data->writeSigArchiveToFile(bytes)) {
        std::abort();
    }
    const auto data = rig.makeData();
    if (const auto store = login::unarchiveSigDictionary(bytes); store && data->sigDictionary() != *store) {
        std::abort();
    }
}

struct NoCore final : login::PloginTranCore {
    bool isNameAccount(std::string_view) const override { return false; }
    std::optional<std::string> sdkNameDictionary(std::string_view) const override { return std::nullopt; }
    const login::SigDictionary& sdkSigDictionary() const override { return sigs; }
    std::uint32_t serverTime() const override { return 0; }
    std::optional<login::PloginUserInfo> getBasicUserInfo(std::string_view) const override {
        return std::nullopt;
    }
    login::SigDictionary sigs;
};

// Refuses every send, so that the batch goes back to the store at once.
struct RefusingClient final : login::PloginTranClient {
    void setTranDelegate(login::PloginTranCallbackProtocol*) override {}
    std::int32_t sendToPfloginTran(std::string_view, std::uint32_t, std::uint32_t,
                                   std::optional<std::span<const std::uint8_t>>, std::uint8_t) override {
        return 1;
    }
    std::int32_t sendToPfloginTran(std::uint32_t, std::uint32_t, std::optional<std::span<const std::uint8_t>>,
                                   std::uint8_t) override {
        return 1;
    }
    bool resetTranProcess() override { return true; }
};

// The report store: a report that could not be sent keeps at most the newest steps, and they are
// read back as they were written.
void processLog(const std::filesystem::path& folder, std::span<const std::uint8_t> bytes) {
    static platform::ManualLoop loop;
    static platform::StaticResolver resolver;
    static platform::HttpClient http(resolver);
    static const platform::ManualWallClock wall{std::chrono::seconds(1'400'000'000)};
    static const NoCore core;
    const auto path = folder / login::kProcessReportStoreName;
    writeOrDie(path, bytes);
    const auto make = [&] {
        return std::make_unique<login::ProcessLogReport>(login::ProcessLogReportServices{
            loop, path, login::ProcessReportHead{}, core,
            [](login::PloginTranCallbackProtocol&) { return std::make_unique<RefusingClient>(); }, http,
            login::LogUploadSettings{}, wall});
    };
    std::size_t kept = 0;
    {
        const auto report = make();
        report->reportLog("10001", 1);
        kept = report->loginArray().size();
        if (kept > login::kProcessReportKept || report->batchInFlight()) {
            std::abort();
        }
    }
    if (make()->loginArray().size() != kept) {
        std::abort();
    }
    loop.runUntilIdle();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static loginfuzz::FuzzPlatformData rig("login-startup-plists");
    static const std::filesystem::path folder = rig.root.library() / "PfloginConf";
    if (size < 1) {
        return 0;
    }
    const std::span<const std::uint8_t> content(data + 1, size - 1);
    switch (data[0] % 4) {
        case 0:
            serverSet(folder, content);
            break;
        case 1:
            lastUser(rig, folder, content);
            break;
        case 2:
            signatureStore(rig, content);
            break;
        default:
            processLog(folder, content);
            break;
    }
    return 0;
}
