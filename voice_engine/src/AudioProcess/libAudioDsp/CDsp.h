// Common state of the stages: the enabled, active and initialised flags and the current format.
#pragma once

#include "AudioProcess/libAudioDsp/IDsp.h"

namespace audiodsp {

class CDsp : public virtual IDsp {
public:
    void Destroy() override { delete this; }
    bool IsActive() override { return m_active; }
    bool GetEnabled() override { return m_enabled; }
    void SetEnabled(bool enabled) override { m_enabled = enabled; }
    int ProcessEx() override { return 0; }
    int GetExtra() override { return 0; }

    [[nodiscard]] bool IsInitialised() const { return m_initialised; }

protected:
    CDsp() = default;
    ~CDsp() override = default;

    bool m_enabled = true;
    bool m_active = false;  // meaning per stage
    bool m_initialised = false;
    int m_sampRate = 0;
    int m_numOfChans = 0;
};

}  // namespace audiodsp
