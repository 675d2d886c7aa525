// The per-engine state that every node reaches. For now it holds the node list; the engine object
// adds its settings, meters and event link here.
#pragma once

class TNode;

class EngineContext {
public:
    EngineContext() = default;
    EngineContext(const EngineContext&) = delete;
    EngineContext& operator=(const EngineContext&) = delete;

    // First node of the list of every registered node; used by TNode::FindNode and node insertion.
    TNode* GetNodeList() const { return m_nodeList; }
    void SetNodeList(TNode* head) { m_nodeList = head; }

private:
    TNode* m_nodeList = nullptr;
};
