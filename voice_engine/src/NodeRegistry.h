// The list of every registered node of one engine's graph, linked through the nodes themselves.
// Nodes find each other by name and index through it (TNode::FindNode, node insertion).
//
// Threads: changed only while the graph is set up and by node insertion on the thread that runs the
// chain.
#pragma once

class TNode;

class NodeRegistry {
public:
    // The first registered node; null when none is.
    TNode* Head() const { return m_head; }
    void SetHead(TNode* head) { m_head = head; }

private:
    TNode* m_head = nullptr;
};
