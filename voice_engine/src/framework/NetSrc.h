// The head of the receive chain: hands every received packet and every command to the
// demultiplexer. Runs on the receive caller's thread under the receive processor's mutex.
#pragma once

#include "Node.h"

class NetSrc final : public TNode {
public:
    static constexpr const char* kNodeName = "NetSrc";

    NetSrc() : TNode(kNodeName) {}

    // -1 for null; else the buffer goes to output 0 and the result is 0.
    int Process(CDatBuf* buffer) override {
        AssertOwned();
        if (buffer == nullptr) {
            return -1;
        }
        if (TNode* next = GetLink(0)) {
            next->Process(buffer);
        }
        return 0;
    }
};
