#pragma once

#include <cstdint>
#include <string>

namespace hall {

// What a list's view does for its controller; every call optional.
class ListDisplay {
public:
    virtual ~ListDisplay() = default;
    virtual void reloadData() {}
    virtual void setTitle(const std::string& /*title*/) {}
    // The 50x30 state-bar button ("nv_bar_button_normal" / "_pressed").
    virtual void showStateButton(bool /*shown*/) {}
    virtual void stopVoiceStatus() {}
    // The pull-to-refresh header: its last-update time (seconds since 1970, 0 for none) and the
    // end of its spinner.
    virtual void refreshLastUpdate(std::uint64_t /*seconds*/) {}
    virtual void doneLoading() {}
};

}  // namespace hall
