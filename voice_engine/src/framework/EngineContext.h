// The per-engine state that every node reaches. For now it holds the node list; the engine object
// adds its settings, meters and event link here.
#pragma once

#include <atomic>

#include "framework/AudDevSettings.h"
#include "framework/AudioVolume.h"
#include "framework/EngineEvents.h"
#include "framework/EngineSettings.h"

class CAudDevIOS;
class TNode;

class EngineContext {
public:
    EngineContext() = default;
    EngineContext(const EngineContext&) = delete;
    EngineContext& operator=(const EngineContext&) = delete;

    // First node of the list of every registered node; used by TNode::FindNode and node insertion.
    TNode* GetNodeList() const { return m_nodeList; }
    void SetNodeList(TNode* head) { m_nodeList = head; }

    // --- Settings link and level meters (read by the encoder and decoder nodes) ---
    static constexpr int kChannelMeters = 4;
    // The engine's settings; null until the engine links them.
    EngineSettings* GetSettings() const { return m_settings; }
    void SetSettings(EngineSettings* settings) { m_settings = settings; }
    CAudioVolume& MicMeter() { return m_micMeter; }
    // The meter of playback channel 0 to 3; null for any other channel.
    CAudioVolume* ChannelMeter(int channel) {
        return channel >= 0 && channel < kChannelMeters ? &m_channelMeters[channel] : nullptr;
    }

    // ---- Audio device layer ----
    // The engine's own platform audio device, owned by the engine object; the device nodes take it
    // at Init. Null until the engine hands it in.
    CAudDevIOS* GetAudioDevice() const { return m_audioDevice; }
    void SetAudioDevice(CAudDevIOS* device) { m_audioDevice = device; }
    // The settings the device nodes share with the rest of the engine.
    AudDevSettings& GetAudDevSettings() { return m_audDevSettings; }

    // --- Event link ---
    // The sink that the nodes' events go to (the engine's own); null until the engine links it.
    void SetEventLink(IEngineEventSink* sink) { m_eventLink.store(sink, std::memory_order_release); }
    IEngineEventSink* GetEventLink() const { return m_eventLink.load(std::memory_order_acquire); }
    // The event link's result, or -1 without a link. Nodes call it on their own threads.
    int FireEvent(int event, int param1, int param2) {
        IEngineEventSink* sink = GetEventLink();
        return sink != nullptr ? sink->HandleEngineEvent(event, param1, param2) : -1;
    }
    // The statistics report hook: nodes offer texts with a report id; this system keeps none.
    void ReportStat(int /*reportId*/, const char* /*text*/) {}

private:
    TNode* m_nodeList = nullptr;

    // --- Settings link and level meters ---
    EngineSettings* m_settings = nullptr;
    CAudioVolume m_micMeter;
    CAudioVolume m_channelMeters[kChannelMeters];

    // ---- Audio device layer ----
    CAudDevIOS* m_audioDevice = nullptr;
    AudDevSettings m_audDevSettings;

    // --- Event link ---
    std::atomic<IEngineEventSink*> m_eventLink{nullptr};
};
