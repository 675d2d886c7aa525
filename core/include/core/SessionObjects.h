#pragma once
// What the account session needs of the objects that live for one login or one room and are built
// above the core (the room list, the anchor and ticket services, the room session, the voice and
// video managers): small interfaces that those objects implement and tests fake. One factory makes
// them. Main loop only.

#include <cstdint>
#include <memory>

#include "core/ChannelDelegate.h"

namespace core {

class Account;
class ProxyServer;

// The services that listen on the proxy for one login.
class ISessionService {
public:
    virtual ~ISessionService() = default;
    // Registers on / leaves the proxy channel.
    virtual void attachServer() = 0;
    virtual void unattachServer() = 0;
};

class IRoom {
public:
    virtual ~IRoom() = default;
    virtual void attach() = 0;
    virtual void unattch() = 0;
    // Empties the voice addresses and resets the state record (a move to another sub-room).
    virtual void reset() = 0;
    virtual void setSubRoomId(std::uint32_t subRoomId) = 0;
    [[nodiscard]] virtual std::uint32_t getMainRoomId() const = 0;
    [[nodiscard]] virtual std::uint32_t getSubRoomId() const = 0;
    [[nodiscard]] virtual int mode() const = 0;
    [[nodiscard]] virtual int micMode() const = 0;
    // The user is away; voice / video are paused while away.
    [[nodiscard]] virtual bool isPending() const = 0;
    [[nodiscard]] virtual bool isPendingAudio() const = 0;
    [[nodiscard]] virtual bool isPendingVideo() const = 0;
    // 0 no, 1 reconnect, 2 ask the user about the mobile network.
    [[nodiscard]] virtual int checkVoiceNeedReconnect() = 0;
    [[nodiscard]] virtual int checkVideoNeedReconnect() = 0;
    virtual void joinVoiceServer() = 0;
    // The push-to-talk lock of the state record.
    virtual void setVoice_speaker_locked(bool locked) = 0;
};

class IRoomList {
public:
    virtual ~IRoomList() = default;
    virtual void onLogout() = 0;
    // Leaves the current room: video and voice closed, the exit command sent, the account back in
    // state 1.
    virtual void exitMainRoom() = 0;
    virtual void pullVideoUrlNew(std::uint64_t mainRoomId, std::uint64_t subRoomId) = 0;
};

class IVoiceManager {
public:
    virtual ~IVoiceManager() = default;
    virtual void exitFromVoiceServer() = 0;
};

class IVideoManager {
public:
    virtual ~IVideoManager() = default;
    virtual void shutdown(std::int32_t code) = 0;
};

// The process's traffic counters.
class ITrafficCounter {
public:
    virtual ~ITrafficCounter() = default;
    virtual void addProxyData(std::int32_t bytes) = 0;
};

// Makes the per-login and per-room objects.
class SessionFactory {
public:
    virtual ~SessionFactory() = default;
    virtual std::unique_ptr<ISessionService> makeAnchorService(ProxyServer& proxy, Account& account) = 0;
    virtual std::unique_ptr<ISessionService> makeTicketService(ProxyServer& proxy, Account& account) = 0;
    virtual std::unique_ptr<IRoomList> makeRoomList() = 0;
    virtual std::unique_ptr<IRoom> makeRoom(std::uint32_t mainRoomId, std::uint32_t subRoomId) = 0;
};

}  // namespace core
