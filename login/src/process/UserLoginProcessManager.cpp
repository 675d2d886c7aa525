/*
 * Hands out login processes: one default process that lives as long as the manager, and a pool
 * that grows when no pooled process is idle. Settings made before a process is asked for are
 * parked in the manager and moved into the next process it hands out, so they serve one process
 * once. The setters for the queue and the report services reach the existing processes and are
 * remembered for those created later.
 */
#include "login/process/UserLoginProcessManager.h"

namespace login {

// The default process is built from m_userAppVer, not from appVer, which has been moved from by
// then; m_userAppVer must therefore stay declared before m_defaultProcess.
UserLoginProcessManager::UserLoginProcessManager(PloginProtocolServices services, std::uint16_t clientVer,
                                                 std::string appVer, std::uint32_t pubNo,
                                                 std::uint32_t clientType, UserLoginProcessDelegate* delegate,
                                                 PloginSdkDelegate* sdkDelegate)
    : m_services(services),
      m_wUserVer(clientVer),
      m_userAppVer(std::move(appVer)),
      m_dwUserPubNo(pubNo),
      m_dwUserClientType(clientType),
      m_managerSdkDelegate(sdkDelegate),
      m_managerDelegate(delegate),
      m_defaultProcess(std::make_unique<UserLoginProcess>(services, clientVer, m_userAppVer, pubNo,
                                                          clientType, delegate,
                                                          UserLoginProcess::kDefaultProcessTag)) {
    m_defaultProcess->setSdkDelegate(sdkDelegate);
}

UserLoginProcess& UserLoginProcessManager::defaultUserLoginProcess() {
    applyPendingSettings(*m_defaultProcess);
    return *m_defaultProcess;
}

UserLoginProcess& UserLoginProcessManager::emptyUserLoginProcess() {
    std::lock_guard lock(m_monitor);
    UserLoginProcess* chosen = nullptr;
    // The loop has no break, so the last idle process wins: with the first and third of three
    // idle, the third is taken.
    for (const auto& process : m_processArray) {
        if (!process->isInUse()) {
            chosen = process.get();
        }
    }
    if (chosen == nullptr) {
        auto created = std::make_unique<UserLoginProcess>(m_services, m_wUserVer, m_userAppVer, m_dwUserPubNo,
                                                          m_dwUserClientType, m_managerDelegate);
        created->setSdkDelegate(m_managerSdkDelegate);
        if (m_processQueue != nullptr) {
            created->ploginProtocol().setProtocolDispatchQueue(*m_processQueue);
        }
        created->setReportServices(m_reportServices);
        chosen = created.get();
        // The array holds unique_ptr, so references handed out earlier stay valid when it grows.
        m_processArray.push_back(std::move(created));
    }
    // The reset goes first, so the pending settings below are added after it.
    chosen->resetLoginProcess();
    chosen->setIsInUse(true);
    applyPendingSettings(*chosen);
    return *chosen;
}

UserLoginProcess* UserLoginProcessManager::userLoginProcessByTag(std::uint32_t tag) {
    if (m_defaultProcess->dwProcessIndex() == tag) {
        return m_defaultProcess.get();
    }
    for (const auto& process : m_processArray) {
        if (process->dwProcessIndex() == tag) {
            return process.get();
        }
    }
    return nullptr;
}

void UserLoginProcessManager::setProcessDispatchQueue(platform::Loop& queue) {
    m_processQueue = &queue;
    m_defaultProcess->ploginProtocol().setProtocolDispatchQueue(queue);
    for (const auto& process : m_processArray) {
        process->ploginProtocol().setProtocolDispatchQueue(queue);
    }
}

void UserLoginProcessManager::setReportServices(const ProcessReportServices& services) {
    m_reportServices = services;
    m_defaultProcess->setReportServices(services);
    for (const auto& process : m_processArray) {
        process->setReportServices(services);
    }
}

void UserLoginProcessManager::setPublicBasicInfoTlv(std::unique_ptr<PloginTlv> record) {
    if (record) {
        const std::string tag = record->getTlvTagString();
        // A second record with the same tag replaces the first.
        m_basicInfoTlvStore[tag] = std::move(record);
    }
}

void UserLoginProcessManager::applyPendingSettings(UserLoginProcess& process) {
    // Moving leaves null entries in the store, hence the clear() right after the loop. A zero
    // sub-appid and a null delegate mean that nothing is pending.
    for (auto& [tag, record] : m_basicInfoTlvStore) {
        process.addBasicTlv(std::move(record));
    }
    m_basicInfoTlvStore.clear();
    if (m_dwTmpSubAppid != 0) {
        process.setDwTmpSubAppid(m_dwTmpSubAppid);
        m_dwTmpSubAppid = 0;
    }
    if (m_tmpDelegate != nullptr) {
        process.setSdkDelegate(m_tmpDelegate);
        m_tmpDelegate = nullptr;
    }
}

}  // namespace login
