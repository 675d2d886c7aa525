#pragma once
// How a channel (the account's proxy link, the voice session, the video download) talks to the
// screen that answers for the whole client: the mobile-data question, break-downs and restores.

namespace core {

// Every call is optional: the defaults answer nothing and do nothing, so a delegate overrides only
// what it handles.
class ChannelDelegate {
public:
    virtual ~ChannelDelegate() = default;

    // Channel to screen: the asker wants to use the mobile network. The screen keeps every asker,
    // shows one question at a time and answers each with onDenied or onContinue.
    virtual void askChannelSupportWWAN(ChannelDelegate& asker) { (void)asker; }
    // Screen to asker: the user refused the mobile network.
    virtual void onDenied() {}
    // Screen to asker: the user allowed the mobile network.
    virtual void onContinue() {}
    // Channel to screen: the channel is lost. -1 attempts used up on an unchanged network, -2 the
    // network changed or is unreachable, -4 the voice join failed, -6 the session check timed out.
    virtual void channelBreakDown(int code) { (void)code; }
    // Channel to screen: the channel is back.
    virtual void channelRestore() {}
    // 1 the voice channel, 2 the video channel; 0 for a delegate that is neither.
    [[nodiscard]] virtual int channelType() { return 0; }
};

}  // namespace core
