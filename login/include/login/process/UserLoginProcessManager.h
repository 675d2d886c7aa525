#pragma once
// The pool of login processes: one default process for untagged operations, and processes lent to
// tagged request sequences, found again by their tag. Settings made before a hand-out (records, the
// sub-appid, the reporting delegate) go to the next process handed out.
//
// Used on the library's run queue; a hand-out also holds the pool's own lock.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "login/process/UserLoginProcess.h"

namespace login {

class UserLoginProcessManager {
public:
    UserLoginProcessManager(PloginProtocolServices services, std::uint16_t clientVer, std::string appVer,
                            std::uint32_t pubNo, std::uint32_t clientType, UserLoginProcessDelegate* delegate,
                            PloginSdkDelegate* sdkDelegate);

    UserLoginProcess& defaultUserLoginProcess();
    // The last free pool process (a new one when all are lent), reset, marked in use, with the pending
    // settings applied.
    UserLoginProcess& emptyUserLoginProcess();
    UserLoginProcess* userLoginProcessByTag(std::uint32_t tag);
    // Every engine's delivery queue, now and for processes made later.
    void setProcessDispatchQueue(platform::Loop& queue);
    // Every process's report store and log delegate, now and for processes made later.
    void setReportServices(const ProcessReportServices& services);

    void setPublicBasicInfoTlv(std::unique_ptr<PloginTlv> record);
    std::uint32_t dwTmpSubAppid() const { return m_dwTmpSubAppid; }
    void setDwTmpSubAppid(std::uint32_t subAppid) { m_dwTmpSubAppid = subAppid; }
    PloginSdkDelegate* tmpDelegate() const { return m_tmpDelegate; }
    void setTmpDelegate(PloginSdkDelegate* delegate) { m_tmpDelegate = delegate; }

    std::size_t poolSize() const { return m_processArray.size(); }

private:
    void applyPendingSettings(UserLoginProcess& process);

    PloginProtocolServices m_services;
    std::uint16_t m_wUserVer;
    std::string m_userAppVer;
    std::uint32_t m_dwUserPubNo;
    std::uint32_t m_dwUserClientType;
    PloginSdkDelegate* m_managerSdkDelegate;
    UserLoginProcessDelegate* m_managerDelegate;
    std::unique_ptr<UserLoginProcess> m_defaultProcess;
    std::vector<std::unique_ptr<UserLoginProcess>> m_processArray;
    platform::Loop* m_processQueue = nullptr;
    ProcessReportServices m_reportServices;
    std::map<std::string, std::unique_ptr<PloginTlv>> m_basicInfoTlvStore;
    std::uint32_t m_dwTmpSubAppid = 0;
    PloginSdkDelegate* m_tmpDelegate = nullptr;
    // Held while a process is handed out.
    std::recursive_mutex m_monitor;
};

}  // namespace login
