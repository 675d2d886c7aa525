// An ordered list of factories of device nodes. The platform's own factory, registered by the
// platform node's file with the device it drives, joins the end of the list on the first Create, so
// that the threads never name a platform class and factories added before that are asked first.
// Owner: the thread that sets up the graph.
#pragma once

#include <functional>
#include <memory>
#include <vector>

template <class Node>
class TDeviceFactoryList {
public:
    // Makes a node, or null (for example when memory is exhausted).
    using Factory = std::function<std::unique_ptr<Node>()>;

    // The first node a factory makes, asking them in order; null when none makes one.
    std::unique_ptr<Node> Create() {
        if (!m_platformAdded && m_platform) {
            m_factories.push_back(m_platform);
            m_platformAdded = true;
        }
        for (const Factory& factory : m_factories) {
            if (std::unique_ptr<Node> node = factory()) {
                return node;
            }
        }
        return nullptr;
    }

    // -1 for an empty factory; else appended; 0.
    int AddFactory(Factory factory) {
        if (!factory) {
            return -1;
        }
        m_factories.push_back(std::move(factory));
        return 0;
    }

    // The platform's factory, asked after every other; before the first Create only.
    void SetPlatformFactory(Factory factory) { m_platform = std::move(factory); }

private:
    Factory m_platform;
    std::vector<Factory> m_factories;
    bool m_platformAdded = false;
};
