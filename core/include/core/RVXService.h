#pragma once

#include "core/DelegateProxy.h"

namespace core {

// Base of the services that own a list of listeners of one interface.
template <class Listener>
class RVXService {
public:
    virtual ~RVXService() = default;
    [[nodiscard]] DelegateProxy<Listener>& delegates() { return m_delegates; }

private:
    DelegateProxy<Listener> m_delegates;
};

}  // namespace core
