// Receiver of the engine's events.
//
// The engine forwards the events its nodes raise to the sink its user sets. Event 1: a playback
// channel changed (param1 the sender uid, param2 1 taken, 0 released, 2 still talking); event 2:
// the microphone output (param1 the switch, or 2 while frames keep coming).
#pragma once

class IEngineEventSink {
public:
    IEngineEventSink() = default;
    IEngineEventSink(const IEngineEventSink&) = delete;
    IEngineEventSink& operator=(const IEngineEventSink&) = delete;

    virtual int HandleEngineEvent(int event, int param1, int param2) = 0;

protected:
    virtual ~IEngineEventSink() = default;
};
