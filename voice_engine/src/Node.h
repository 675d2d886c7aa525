// The base of every graph node.
//
// A node receives data through Process and command records through DoCmd, and hands both on to the
// nodes linked after it. Owner: the thread that runs its chain (the render thread for capture and
// playback chains, the receive caller for the receive chain); Process and DoCmd run only there, so
// nodes keep no locks for commands. The node registry changes only during set-up and by
// ENG_EVT_INSERT_NODE on the owning threads.
#pragma once

#include <cstdint>

#include "BufAlloc.h"
#include "NodeCmd.h"
#include "NodeRegistry.h"
#include "ThreadOwner.h"

// Known here by name only: the context belongs to the layer above the nodes.
class EngineContext;

class TNode : public BufAlloc {
public:
    static constexpr int kMaxLinks = 8;

    // name: the node type's fixed name; it must outlive the node.
    explicit TNode(const char* name);
    ~TNode() override;

    // Pushes one buffer into the node; a null buffer is a pull or flush request whose meaning each
    // node defines.
    virtual int Process(CDatBuf* buffer) = 0;

    // The standard passing: -1 for a buffer that is not a record; a record whose target matches
    // this node is acted on by OnCmd, and one it does not know stops here with -1; otherwise the
    // record goes on to the first linked node (after ApplyInsertCmd) and the result is 0.
    virtual int DoCmd(CDatBuf* command);

    // -1 for a null node or an index outside 0 to 7; else sets the link, counts it and registers
    // node in this node's registry; 0.
    int Link(int index, TNode* node);
    // Appends node to this node's registry. -1 for a null node, without a registry, or when the
    // node is already in it.
    int Register(TNode* node);
    // -1 for an index outside 0 to 7 (the old index stays); else 0.
    int SetIndex(int index);
    // The first listed node with this index and this name (letter case ignored); null without a
    // registry or a name, for an index outside 0 to 7, or when none matches.
    TNode* FindNode(const char* name, int index) const;
    // For ENG_EVT_INSERT_NODE: inserts the referenced node after the node that the target name and
    // index find. -1 for a buffer that is not a record and for any other id; else 0. A node that is
    // already listed is not inserted again.
    int ApplyInsertCmd(CDatBuf* command);

    const char* GetName() const { return m_name; }
    int GetIndex() const { return m_index; }
    int GetLinkCount() const { return m_linkCount; }
    TNode* GetLink(int index) const;
    EngineContext* GetContext() const { return m_context; }
    // Binds the node to context and to the context's node registry (null: neither). Defined beside
    // the context.
    void SetContext(EngineContext* context);
    // The registry alone, for a node without a context.
    void SetRegistry(NodeRegistry* registry) { m_registry = registry; }
    // The thread owner whose work this node is part of; null for none (a node that locks itself).
    void SetOwner(const ThreadOwner* owner) { m_owner = owner; }
    TNode* GetNext() const { return m_next; }

protected:
    // Acts on a record addressed to this node: 0 for an id the node knows, -1 for any other id.
    // The base knows none.
    virtual int OnCmd(const CommandRecord& record);
    // Whether a record's target name addresses this node.
    bool IsCmdTarget(const CommandRecord& record) const;
    // Called by SetContext once the node is bound (context may be null).
    virtual void OnContextSet() {}
    // Device bases compare names by their own rule.
    void SetCmdNameRule(CmdNameRule rule) { m_nameRule = rule; }
    // ApplyInsertCmd, then the first linked node's DoCmd; always 0.
    int PassCmd(CDatBuf* command);
    // At the entry points: in debug builds, stops when another thread runs the owner's work now.
    void AssertOwned() const {
        if (m_owner != nullptr) {
            m_owner->AssertOwned();
        }
    }

private:
    TNode* m_links[kMaxLinks] = {};
    const char* m_name;
    int m_linkCount = 0;
    int m_index = -1;
    EngineContext* m_context = nullptr;
    NodeRegistry* m_registry = nullptr;
    const ThreadOwner* m_owner = nullptr;
    TNode* m_next = nullptr;  // the following node in the registry's list
    CmdNameRule m_nameRule = CmdNameRule::kWholeNoCase;
};
