#pragma once
// The room mode's steps with peers in the free room (e2e.gui_room): the talker bot's tile lights,
// a chat line goes both ways, and a held talk button sends the microphone's tone.

#include <string>

#include "HeadlessAudio.h"
#include "kit/widgets/Shell.h"

namespace guidriver {

// Runs once the room shows its chat input and the voice is joined. Prints "step peers-wanted",
// then waits for a line on standard input: the caller starts the listening peer (10002, saying
// "[微笑]ok" on its join) and answers once it hears the room. The microphone of the audio plays its
// talk file from the hold's start until the steps end; only the held button may send it.
void talkAndChatWithPeers(kit::Shell& shell, app::HeadlessAudio& audio, const std::string& screens);

}  // namespace guidriver
