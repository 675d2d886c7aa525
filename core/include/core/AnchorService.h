#pragma once
// The anchors (video presenters) the user follows, and the user's tickets: two services made at
// login success and dropped at logout, each listening on the proxy channel between attachServer
// and unattachServer and answering its listeners. Main loop only.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/RVXService.h"
#include "core/Request.h"
#include "core/ServerDelegate.h"
#include "core/SessionObjects.h"
#include "core/UserInfo.h"

namespace core {

class Account;
class ProxyServer;

inline constexpr std::uint16_t kAnchorCommand = 536;
inline constexpr std::uint16_t kAnchorProfileCommand = 544;
inline constexpr std::uint16_t kVideoTrackCommand = 0x3300;
inline constexpr std::uint16_t kTicketCommand = 398;

// Listener of the anchor service; every callback optional.
class AnchorDelegate {
public:
    virtual ~AnchorDelegate() = default;
    virtual void OnSubscribeAnchors(int /*result*/, int /*count*/) {}
    virtual void OnUnSubscribeAnchors(int /*result*/, int /*count*/) {}
    virtual void onQueryAnchorSubscribers(int /*result*/, std::uint32_t /*anchorUin*/, int /*count*/,
                                          int /*sub*/) {}
    virtual void OnQueryMyAnchors(const std::vector<UserInfo>& /*anchors*/, int /*count*/, int /*num*/) {}
    virtual void onQueryAnchorProfile(const std::string& /*text*/) {}
    // 0 success, 1 failure.
    virtual void onQueryAnchorOnlineStatus(int /*outcome*/) {}
};

class AnchorService final : public RVXService<AnchorDelegate>, public ISessionService, public ServerDelegate {
public:
    AnchorService(ProxyServer& proxyServer, Account& account);
    ~AnchorService() override;
    AnchorService(const AnchorService&) = delete;
    AnchorService& operator=(const AnchorService&) = delete;

    void attachServer() override;
    void unattachServer() override;

    // Requests; the anchor uins travel as their low 32 bits.
    bool subcribeAnchor(std::uint64_t anchorUin);
    bool unSubcribeAnchor(std::uint64_t anchorUin);
    bool queryAnchorSubscriber(std::uint64_t anchorUin, std::uint32_t roomId);
    bool querySubcribedAnchorsBegin(std::uint32_t begin, std::uint32_t count);
    // At most 255 ids: a longer list is refused (no).
    bool queryAnchorProfile(std::uint64_t anchorUin, const std::vector<std::uint32_t>& profileIds);
    // Sends nothing while the list is empty.
    void queryMyAnchorsOnlineStatus();

    [[nodiscard]] const std::vector<UserInfo>& getAnchorsList() const { return m_anchors; }
    // For the listeners that fill in the anchors' names and heads from the profiles.
    [[nodiscard]] std::vector<UserInfo>& anchorsList() { return m_anchors; }
    [[nodiscard]] std::vector<UserInfo> getOnlineAnchorList() const;
    [[nodiscard]] std::vector<UserInfo> getOfflineAnchorList() const;
    [[nodiscard]] UserInfo* getAnchorsByUin(std::uint32_t uin);
    void addSubcribeAnchor(const UserInfo& anchor);
    void removeSubcribeAnchor(const UserInfo& anchor);

    bool interested(std::uint32_t command) override;
    bool onReceviceData(Message& message) override;

private:
    bool send(const std::vector<std::uint8_t>& payload, std::uint16_t command, std::uint8_t subcmd);
    bool onReceviceVideoSubscribeResult(const Message& message);
    bool onAnchorProfile(const Message& message);
    bool onReceviceVideoAnchorOnlineStatus(const Message& message);

    ProxyServer& m_proxyServer;
    Account& m_account;
    bool m_attached = false;
    std::vector<UserInfo> m_anchors;
};

// Listener of the ticket service.
class TicketDelegate {
public:
    virtual ~TicketDelegate() = default;
    virtual void onQueryTicket(int /*result*/, std::uint32_t /*uin*/, int /*num*/) {}
};

class TicketService final : public RVXService<TicketDelegate>, public ISessionService, public ServerDelegate {
public:
    TicketService(ProxyServer& proxyServer, Account& account);
    ~TicketService() override;
    TicketService(const TicketService&) = delete;
    TicketService& operator=(const TicketService&) = delete;

    void attachServer() override;
    void unattachServer() override;
    bool queryTicket();
    bool changeTicket();

    bool interested(std::uint32_t command) override;
    bool onReceviceData(Message& message) override;

private:
    bool send(const std::vector<std::uint8_t>& payload, std::uint8_t subcmd);

    ProxyServer& m_proxyServer;
    Account& m_account;
    bool m_attached = false;
};

// Makes the room list and the anchor and ticket services of the core; the room session and the
// voice side are left to a subclass above the core.
class DirectorySessionFactory : public SessionFactory {
public:
    std::unique_ptr<AnchorService> makeAnchorService(ProxyServer& proxy, Account& account) override;
    std::unique_ptr<TicketService> makeTicketService(ProxyServer& proxy, Account& account) override;
    std::unique_ptr<IRoomList> makeRoomList(InterfaceManager& manager) override;
};

}  // namespace core
