/*
 * Stands between the room screen and a chat input controller that exists only while a view is
 * attached. Calls without a controller do nothing, except that the video choice is remembered for
 * the next attach.
 */
#include "roomui/chat/ChatInputChild.h"

namespace roomui {

void ChatInputChild::setSysfaceForVideo(bool video) {
    m_video = video;
    if (m_controller) {
        m_controller->setSysfaceForVideo(video);
    }
}

void ChatInputChild::initViews() {
    if (m_controller) {
        m_controller->initViews();
    }
}

void ChatInputChild::showKeyboard() {
    if (m_controller) {
        m_controller->initViews();
        m_controller->showKeyboard();
    }
}

void ChatInputChild::hideKeyBoard() {
    if (m_controller) {
        m_controller->hideKeyBoard();
    }
}

ChatInputController& ChatInputChild::attach(ChatInputDisplay& view) {
    m_controller = std::make_unique<ChatInputController>(m_chat, view);
    m_view = &view;
    m_controller->setSysfaceForRoomMode(m_roomMode ? m_roomMode() : 0);
    if (m_video) {
        m_controller->setSysfaceForVideo(true);
    }
    return *m_controller;
}

void ChatInputChild::detach(const ChatInputDisplay& view) {
    // Views may overlap, so an old view leaving late must not destroy its successor's controller.
    if (m_view == &view) {
        m_controller.reset();
        m_view = nullptr;
    }
}

}  // namespace roomui
