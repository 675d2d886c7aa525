// The per-engine state that every node reaches. For now it holds the node list; the engine object
// adds its settings, meters and event link here.
#pragma once

#include "framework/EngineEvents.h"
#include "framework/EngineSettings.h"

class TNode;

class EngineContext {
public:
    EngineContext() = default;
    EngineContext(const EngineContext&) = delete;
    EngineContext& operator=(const EngineContext&) = delete;

    // First node of the list of every registered node; used by TNode::FindNode and node insertion.
    TNode* GetNodeList() const { return m_nodeList; }
    void SetNodeList(TNode* head) { m_nodeList = head; }

    // The engine's settings; null until the engine links them.
    EngineSettings* GetSettings() const { return m_settings; }
    void SetSettings(EngineSettings* settings) { m_settings = settings; }

    // ---- Event link and statistics hook (receive path) ----
    // Set while the engine is built, before any node runs; never changed after.
    void SetEventLink(IEngineEventSink* link) { m_eventLink = link; }
    // The link's HandleEngineEvent, or -1 without a link.
    int FireEvent(int event, int param1, int param2) {
        return m_eventLink != nullptr ? m_eventLink->HandleEngineEvent(event, param1, param2) : -1;
    }
    // The statistics report hook: nodes offer texts with a report id; this system keeps none.
    void ReportStat(int /*reportId*/, const char* /*text*/) {}

private:
    TNode* m_nodeList = nullptr;
    EngineSettings* m_settings = nullptr;

    // ---- Event link and statistics hook (receive path) ----
    IEngineEventSink* m_eventLink = nullptr;
};
