/*
 * Builds the chat list and the chat input and pairs each with the view maker its display supplies,
 * or with none when no function was given.
 */
#include "roomui/chat/ChatSet.h"

#include <utility>

#include "roomui/chat/ChatInputChild.h"
#include "roomui/chat/ChatLineLayout.h"
#include "roomui/chat/TextScreenChild.h"
#include "roomui/common/RoomServices.h"

namespace roomui {

ChatSet::ChatSet(Environment environment, Views views) : m_env(environment), m_views(std::move(views)) {}

ShownChild<RoomScreenChild> ChatSet::makeList() {
    auto list = std::make_shared<TextScreenChild>(m_env.loop, m_env.chat, ChatLineLayout::shared());
    return {list, m_views.list ? m_views.list(list) : nullptr};
}

ShownChild<RoomChatInput> ChatSet::makeInput() {
    // Binds the port itself, not this set, so the closure stays usable after the set is gone.
    auto input = std::make_shared<ChatInputChild>(m_env.chat, [&ports = m_env.ports]() -> std::int32_t {
        RoomPort* room = ports.room();
        return room != nullptr ? room->mode() : 0;
    });
    return {input, m_views.input ? m_views.input(input) : nullptr};
}

}  // namespace roomui
