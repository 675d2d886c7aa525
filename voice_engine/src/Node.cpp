/*
 * Carries command records along a chain of nodes and keeps the registry, a singly linked list
 * threaded through the nodes themselves. DoCmd lets an addressed node act, then PassCmd applies
 * any insertion and calls the node at link 0. Links decide where records go, while the registry
 * serves lookup by name and index; inserting a node changes only the registry.
 */
#include "Node.h"

namespace {

bool IsLinkIndex(int index) {
    // The cast turns negative values into large ones, so one comparison covers both ends: -1
    // becomes 4294967295 and fails, 7 passes, 8 fails.
    return static_cast<unsigned>(index) < static_cast<unsigned>(TNode::kMaxLinks);
}

}  // namespace

TNode::TNode(const char* name) : m_name(name) {}

TNode::~TNode() = default;

int TNode::DoCmd(CDatBuf* command) {
    AssertOwned();
    const CommandRecord* record = GetCmd(command);
    if (record == nullptr) {
        return -1;
    }
    // A record that was acted on still travels on, so several nodes of the same name can act on
    // it.
    if (IsCmdTarget(*record) && OnCmd(*record) != 0) {
        return -1;
    }
    return PassCmd(command);
}

int TNode::OnCmd(const CommandRecord&) {
    return -1;
}

bool TNode::IsCmdTarget(const CommandRecord& record) const {
    // The null test comes first because a string view cannot be built from a null name. The
    // record's target index is not compared here.
    return m_name != nullptr && CmdTargetMatches(m_nameRule, m_name, record.TargetName());
}

int TNode::PassCmd(CDatBuf* command) {
    if (m_links[0] != nullptr) {
        ApplyInsertCmd(command);
        // The result is dropped, so a refusal further down the chain does not reach the sender.
        m_links[0]->DoCmd(command);
    }
    return 0;
}

int TNode::Link(int index, TNode* node) {
    if (node == nullptr || !IsLinkIndex(index)) {
        return -1;
    }
    m_links[index] = node;
    ++m_linkCount;
    // A node linked from several places is refused here after the first time, which leaves the
    // link itself in place.
    Register(node);
    return 0;
}

int TNode::Register(TNode* node) {
    if (node == nullptr || m_registry == nullptr) {
        return -1;
    }
    // One walk both looks for a duplicate and finds the tail to append to.
    TNode* last = nullptr;
    for (TNode* n = m_registry->Head(); n != nullptr; n = n->m_next) {
        if (n == node) {
            return -1;
        }
        last = n;
    }
    node->m_next = nullptr;
    if (last == nullptr) {
        m_registry->SetHead(node);
    } else {
        last->m_next = node;
    }
    return 0;
}

int TNode::SetIndex(int index) {
    if (!IsLinkIndex(index)) {
        return -1;
    }
    m_index = index;
    return 0;
}

TNode* TNode::FindNode(const char* name, int index) const {
    if (m_registry == nullptr || name == nullptr || !IsLinkIndex(index)) {
        return nullptr;
    }
    for (TNode* n = m_registry->Head(); n != nullptr; n = n->m_next) {
        // A node keeps index -1 until SetIndex is called, so it cannot be found before then.
        if (n->m_index == index && n->m_name != nullptr &&
            CmdTargetMatches(CmdNameRule::kWholeNoCase, n->m_name, name)) {
            return n;
        }
    }
    return nullptr;
}

int TNode::ApplyInsertCmd(CDatBuf* command) {
    const CommandRecord* record = GetCmd(command);
    if (record == nullptr || record->CmdId() != ENG_EVT_INSERT_NODE) {
        return -1;
    }
    // FindNode needs a terminated string; the extra zeroed character ends even a name that fills
    // the field.
    char target[CommandRecord::kNameSize + 1] = {};
    const std::string_view targetName = record->TargetName();
    targetName.copy(target, targetName.size());
    TNode* found = FindNode(target, record->TargetIndex());
    auto* inserted = static_cast<TNode*>(record->ParamRef());
    if (found == nullptr || inserted == nullptr) {
        return 0;
    }
    // Linking a listed node a second time would tie the list into a loop.
    for (TNode* n = m_registry->Head(); n != nullptr; n = n->m_next) {
        if (n == inserted) {
            return 0;
        }
    }
    // The order matters: the new node must take over the rest of the list before found points to
    // it. Inserting X after A in A, B gives A, X, B.
    inserted->m_next = found->m_next;
    found->m_next = inserted;
    return 0;
}

TNode* TNode::GetLink(int index) const {
    return IsLinkIndex(index) ? m_links[index] : nullptr;
}
