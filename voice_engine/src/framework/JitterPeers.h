// What a jitter node asks of the render side while it decides what to play. The render thread
// hands these to each jitter node when it builds the playback chains; the node does not own them.
#pragma once

// The renderer: how much audio it still has queued, and the platform's channel buffers.
class IJitterRenderer {
public:
    // True when 60 ms or less are still queued for play-out.
    virtual bool IsBufferLow() = 0;
    // Queued play time in ms.
    virtual int GetPlayDelay() = 0;
    // Empties the platform renderer's channel buffers (audio ahead of the video is dropped).
    virtual void ClearRender() = 0;

protected:
    ~IJitterRenderer() = default;
};

// The play mixer's input of the channel being pulled.
class IJitterMixer {
public:
    // True when the current channel's input holds less than one frame.
    virtual bool IsNeedFillData() = 0;

protected:
    ~IJitterMixer() = default;
};
