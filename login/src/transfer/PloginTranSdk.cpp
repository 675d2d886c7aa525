/*
 * Sends application data over a transport it owns and hands the answer to a delegate. One request
 * runs at a time: a send the transport accepts sets m_iInTranProcess, and further sends are
 * refused as busy until an answer or resetTranProcess clears it. Answers come in through
 * tranSelfSuccess or tranSelfFailed, which reset first and then choose the delegate method by its
 * tranAnswers bits.
 */
#include "login/transfer/PloginTranSdk.h"

#include <charconv>

#include "login/log/PloginLog.h"

namespace login {

PloginTranSdk::PloginTranSdk(PloginTransportServices services, const PloginTranCore& core,
                             PloginTranCallbackProtocol* delegate)
    : m_core(core),
      m_tranDelegate(delegate),
      m_transport(std::make_unique<PloginTransport>(services, kTranClientVersion, kTranPubNo, kTranClientType,
                                                    this)) {}

PloginTranSdk::~PloginTranSdk() = default;

// Marks the client busy only for an accepted send; after any other result the next send can go
// ahead at once.
std::int32_t PloginTranSdk::mapSendResult(std::uint8_t result) {
    switch (result) {
        case kTransportSent:
            m_iInTranProcess = true;
            return kTranSendOk;
        case kTransportNoServer:
            return kTranSendNoServer;
        default:
            return kTranSendBadData;
    }
}

// Sends for an account with its ST signature. A name account is first mapped to its uin text,
// while any other account text is used as the uin itself. Both lookups come before the transport
// is touched, so a failure there leaves the client idle.
std::int32_t PloginTranSdk::sendToPfloginTran(std::string_view account, std::uint32_t appid,
                                              std::uint32_t role,
                                              std::optional<std::span<const std::uint8_t>> data,
                                              std::uint8_t isEcdh) {
    if (m_iInTranProcess) {
        return kTranSendBusy;
    }
    // Only absent data is refused here; an empty span goes on to the transport.
    if (!data) {
        return kTranSendBadData;
    }
    std::string uinText;
    if (m_core.isNameAccount(account)) {
        auto entry = m_core.sdkNameDictionary(account);
        if (!entry) {
            PLOGIN_LOG(2, "no uin for the account name");
            return kTranSendNoSig;
        }
        uinText = std::move(*entry);
    } else {
        uinText = std::string(account);
    }
    const auto& store = m_core.sdkSigDictionary();
    const auto user = store.find(uinText);
    // An unknown user and a user with no ST signature for this appid both end as kTranSendNoSig.
    const MemSig* st = user == store.end() ? nullptr : user->second.sigByAppid(appid, "ST");
    if (st == nullptr) {
        PLOGIN_LOG(2, "no ST signature for appid %u", appid);
        return kTranSendNoSig;
    }
    std::uint32_t uin = 0;
    std::from_chars(uinText.data(), uinText.data() + uinText.size(), uin);
    return mapSendResult(
        m_transport->sendToPfloginTran(uin, appid, role, 1, st, nullptr, *data, m_core.serverTime(), isEcdh));
}

// Sends without an account: uin 0 and null signatures, so no lookup is made.
std::int32_t PloginTranSdk::sendToPfloginTran(std::uint32_t appid, std::uint32_t role,
                                              std::optional<std::span<const std::uint8_t>> data,
                                              std::uint8_t isEcdh) {
    if (m_iInTranProcess) {
        return kTranSendBusy;
    }
    if (!data) {
        return kTranSendBadData;
    }
    return mapSendResult(m_transport->sendToPfloginTran(0, appid, role, 0, nullptr, nullptr, *data,
                                                        m_core.serverTime(), isEcdh));
}

// Also the way to abandon a request: with the flag clear, both callbacks drop a result until
// another send is accepted.
bool PloginTranSdk::resetTranProcess() {
    m_transport->resetTransport();
    m_iInTranProcess = false;
    return true;
}

void PloginTranSdk::tranSelfSuccess(PloginTransport& /*transport*/, std::vector<std::uint8_t> data) {
    if (!m_iInTranProcess) {
        return;
    }
    // Reset comes before the delegate call, so the delegate can send again from inside its
    // callback without getting kTranSendBusy.
    resetTranProcess();
    auto* delegate = m_tranDelegate;
    if (delegate == nullptr) {
        return;
    }
    // A delegate without the V2 bit gets the form that does not name the client.
    if ((delegate->tranAnswers() & PloginTranCallbackProtocol::kAnswersTranSuccessV2) != 0) {
        delegate->tranSuccess_v2(*this, data);
    } else {
        delegate->tranSuccessWithData(data);
    }
}

void PloginTranSdk::tranSelfFailed(PloginTransport& /*transport*/, std::int32_t result,
                                   const std::optional<std::string>& msg) {
    if (!m_iInTranProcess) {
        return;
    }
    // Same order as on success, so a retry made by the delegate is not refused as busy.
    resetTranProcess();
    auto* delegate = m_tranDelegate;
    if (delegate == nullptr) {
        return;
    }
    if ((delegate->tranAnswers() & PloginTranCallbackProtocol::kAnswersTranFailedV2) != 0) {
        delegate->tranFailed_v2(*this, result, msg);
    } else {
        delegate->tranFailed(result, msg);
    }
}

PloginTranClientFactory makePloginTranSdkFactory(PloginTransportServices services,
                                                 const PloginTranCore& core) {
    // The factory copies services but captures core by reference, so core must outlive it. Each
    // call makes a new client with its own busy flag.
    return [services, &core](PloginTranCallbackProtocol& delegate) -> std::unique_ptr<PloginTranClient> {
        return std::make_unique<PloginTranSdk>(services, core, &delegate);
    };
}

}  // namespace login
