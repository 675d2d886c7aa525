/*
 * Holds the text of the new-version prompt and passes its clicks to a delegate. The delegate is
 * held weakly, so whoever sets it must keep it alive elsewhere.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/Http.h"
#include "platform/Liveness.h"
#include "platform/Loop.h"

namespace hall {

class UpdateController;

// Both handlers do nothing by default, so a delegate overrides just the answers it needs.
class UpdateControllerDelegate {
public:
    virtual ~UpdateControllerDelegate() = default;
    virtual void onClickOk(UpdateController& /*prompt*/) {}
    virtual void onClickCancel(UpdateController& /*prompt*/) {}
};

// The new-version prompt: its text and its two buttons.
class UpdateController {
public:
    void setDelegate(std::weak_ptr<UpdateControllerDelegate> delegate) { m_d = std::move(delegate); }
    void setMessageContent(std::string text) { m_message = std::move(text); }
    [[nodiscard]] const std::string& message() const { return m_message; }
    void click_ok();
    void click_cancel();

private:
    std::weak_ptr<UpdateControllerDelegate> m_d;
    std::string m_message;
};

}  // namespace hall
