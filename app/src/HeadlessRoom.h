#pragma once
// The room screen without a screen: the room screen's own flow (roomui::RoomViewController: the
// join with its 5-s time-out, the room state, audio configuration and room properties, the voice
// join and the video address) and the window's own panels under it (the free-speech, mic-order and
// video panels with their action bars, and the talk panel), shown through text views. Prints what
// happens, one line per event:
//
//   joining <main> <sub|0>           join-timeout                  join-failed <code> <text>
//   join-cancelled                   (the cancel the screen shows from the join's time-out on)
//   joined <main> <sub> <mode>       room-shown <mode> <mic-mode>  room-left <reason>
//   room-failed <reason>             (the join or the room's set-up gave up: channel-break <code>,
//                                    reconnect-failed, channel-unstable <breaks>)
//   voice joined <host>:<port>       voice left                    spurt <epoch-ms> [video <ms>]
//   voice join-failed unanswered     (three tries 3 s apart went unanswered; the next round begins)
//   voice join-failed refused        (the voice server refused the join; no voice until it is
//                                    joined again)
//   speaking <uin>                   speaking-end <uin>
//   chat <uin> <elements>            chat-own <elements>           chat-refused <text>
//   video anchor <uin>               video none                    video picture <w>x<h>
//   av-offset <mean-ms> <samples>    (audio time minus picture time while the anchor speaks, over
//                                    the 5 s since the line before)
//   video fps <n>                    (pictures the view was given in those 5 s, per second)
//
// Talking goes through the talk panel as a user's would: the action bar's talk button opens it,
// each spurt holds its button down and lets go. An anchor's video room has no talk button; its
// talk panel is opened by itself, and its button stays held between spurts (silence then), as a
// live anchor's open microphone. An anchor's spurt line adds the video time stamp its capture
// carries at that moment (the wall clock's milliseconds, 32 bits, as the video server stamps the
// live pictures). A mic-order room's bar lets the user talk only while he holds the mic. A line said
// goes through the room screen's chat input as a user's would: typed into its controller and sent.
//
// Chat elements are "text <run>", "face <index>" and "image", separated by single spaces.
// Room-left reasons: ExitRoomWithReconnectFail, kicked <code>, mode <mode> (a mode this client does
// not show), finished.
//
// Main loop only; the voice session's notices about the user himself are posted over to it.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "HeadlessAudio.h"
#include "HeadlessTalk.h"
#include "client/ClientServices.h"
#include "client/RoomSession.h"
#include "core/RoomDirectory.h"
#include "platform/Loop.h"
#include "platform/NotificationCenter.h"
#include "room/Chat.h"
#include "room/RoomDelegates.h"

namespace room {
class Room;
}
namespace roomui {
class RoomViewController;
}

namespace app {

struct HeadlessRoomOptions {
    // The main room; none joins the first room of the lists.
    std::optional<std::uint32_t> room;
    // A sub-room of it to join directly.
    std::optional<std::uint32_t> subRoom;
    // A chat line said once the room shows.
    std::optional<std::string> say;
    // Talking: 0 talks the file once after the voice join; above 0 talks that many seconds, pauses
    // as long, and again, while the voice channel is joined.
    int spurtSeconds = 0;
    // Speaks as the room's anchor: the engine keeps its capture times in step with video.
    bool anchor = false;
};

// The line a chat message prints after its prefix.
[[nodiscard]] std::string chatElements(const room::ChatMessage& line);

// The room-info lines: one per room when what it shows changes. A room joined without a sub-room
// is asked for twice (as the main room and as its own sub-room), and an answer without the name
// does not take back a name shown before.
class RoomInfoLines {
public:
    // The line to print for an answer about roomId, or none.
    [[nodiscard]] std::optional<std::string> line(std::uint32_t roomId,
                                                  const std::optional<std::string>& name);

private:
    std::map<std::uint32_t, std::string> m_shown;
};

class HeadlessRoom final : public std::enable_shared_from_this<HeadlessRoom>,
                           public core::RoomListListener,
                           public room::RoomEventListener,
                           public client::RoomSessionListener {
public:
    struct Services {
        // The manager, the room session (which tells when the voice comes and goes) and the
        // notifications.
        client::ClientServices& client;
        platform::Loop& mainLoop;
        std::ostream& out;
        // None: voice without talking.
        std::shared_ptr<HeadlessAudio> audio;
    };

    HeadlessRoom(Services services, HeadlessRoomOptions options);
    ~HeadlessRoom() override;
    HeadlessRoom(const HeadlessRoom&) = delete;
    HeadlessRoom& operator=(const HeadlessRoom&) = delete;

    // Sends the join; false when the room list refused it.
    bool start(std::uint32_t mainRoomId);
    // Says a line in the shown room, or once the room being joined shows; false when the room was
    // left or refused the line, or the line was empty.
    bool say(const std::string& text);
    // The mic-order panel's button, as a user taps it: a place in the order taken, or given up;
    // false outside a shown mic-order room.
    bool tapMicOrder();
    // The room screen's cancel, as a user taps it once the join's time-out showed it: the join is
    // given up and the screen goes (the room list leaves a room the server lets the user into
    // after that); false while no cancel is shown.
    bool cancelJoin();
    // Leaves the room and stops everything this object started; prints the mean audio-video offset.
    void finish();

    // core::RoomListListener
    void onQueryRoomInfo(const core::TransferData& info) override;
    // room::RoomEventListener
    void onChatEvent(const room::ChatEvent& event) override;
    void onChatInRoom(std::uint32_t roomId, const std::vector<room::ChatMessage>& lines) override;
    // client::RoomSessionListener
    void onVoiceJoined() override;
    void onVoiceLeft() override;
    void onVoiceJoinFailed(room::JoinGiveUp how) override;

private:
    class Speakers;
    class OffsetMeter;
    class TextView;
    class Typing;
    struct Screen;

    [[nodiscard]] room::Room* currentRoom();
    // The room screen shows the room (again, after a mode change): the panels' part starts.
    void onRoomShown();
    void leaveRoomState(const std::string& reason);
    // Detaches from the room's chat; true when the room was shown.
    bool detachRoom();
    // The talk panel: opened by the action bar's talk button, or by the anchor himself.
    void openTalkPanel();
    void closeTalkPanel();
    void onAnchor(std::uint32_t anchorUin);
    void printOffset();

    Services m_services;
    HeadlessRoomOptions m_options;
    std::uint32_t m_mainRoomId = 0;
    std::uint32_t m_subRoomId = 0;
    std::uint32_t m_anchorUin = 0;
    // None without a talk file. Before the screen: its talk panel host tells it to the end.
    std::unique_ptr<HeadlessTalk> m_talk;
    // The room screen's controller with its text view, its panels and the ports they call; made by
    // start().
    std::unique_ptr<Screen> m_screen;
    bool m_shown = false;
    bool m_left = false;
    std::vector<std::string> m_pendingLines;
    bool m_said = false;
    bool m_voiceJoined = false;
    std::shared_ptr<Speakers> m_speakers;
    std::shared_ptr<OffsetMeter> m_offsets;
    RoomInfoLines m_roomInfo;
};

}  // namespace app
