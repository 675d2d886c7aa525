// An ordered list of factories of device nodes. The platform's own factory joins the end of the
// list on the first Create, so that the threads never name a platform class and factories added
// before that are asked first. Owner: the thread that sets up the graph.
#pragma once

#include <memory>
#include <vector>

template <class Node>
class TDeviceFactoryList {
public:
    // Makes a node, or null (for example when memory is exhausted).
    using Factory = std::unique_ptr<Node> (*)();

    // The first node a factory makes, asking them in order; null when none makes one.
    std::unique_ptr<Node> Create() {
        if (!m_platformAdded) {
            m_factories.push_back(m_platform);
            m_platformAdded = true;
        }
        for (Factory factory : m_factories) {
            if (std::unique_ptr<Node> node = factory()) {
                return node;
            }
        }
        return nullptr;
    }

    // -1 for null; else appended; 0.
    int AddFactory(Factory factory) {
        if (factory == nullptr) {
            return -1;
        }
        m_factories.push_back(factory);
        return 0;
    }

protected:
    explicit TDeviceFactoryList(Factory platform) : m_platform(platform) {}

private:
    Factory m_platform;
    std::vector<Factory> m_factories;
    bool m_platformAdded = false;
};
