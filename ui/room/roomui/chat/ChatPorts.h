#pragma once
// The chat screens' room session over the client's real one: the joined room's ids, chat fan-out
// and typed lines, and the account's uin. Outside a room the ids are 0, listeners are not kept and
// lines are not sent. Main loop only.

#include "client/ClientServices.h"
#include "roomui/chat/InsertText.h"

namespace ports {

class ChatPorts final : public roomui::ChatPort {
public:
    // The services outlive the ports.
    explicit ChatPorts(client::ClientServices& services) : m_services(services) {}

    [[nodiscard]] std::uint32_t mainRoomId() const override;
    [[nodiscard]] std::uint32_t subRoomId() const override;
    [[nodiscard]] std::uint32_t uin() const override;
    void addListener(const std::shared_ptr<room::RoomEventListener>& listener) override;
    void removeListener(const room::RoomEventListener* listener) override;
    int say(std::string_view text) override;

private:
    client::ClientServices& m_services;
};

}  // namespace ports
