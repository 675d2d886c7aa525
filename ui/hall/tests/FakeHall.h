#pragma once
// Fakes of what the hall and the feedback screen use: the session, the hall's window parts, the
// closable dialogs, the process control, a tab screen and a channel asker. Each records what it was
// asked.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "hall/feedback/FeedbackController.h"
#include "hall/hall/HallController.h"
#include "hall/update/UpdateController.h"
#include "platform/Liveness.h"

namespace uitest {

class FakeHallSession final : public hall::HallSession {
public:
    void attach(core::ChannelDelegate& c, core::AccountDelegate& l) override {
        calls.push_back("attach");
        channel = &c;
        listeners.push_back(&l);
    }
    void detach(core::ChannelDelegate& c, core::AccountDelegate& l) override {
        calls.push_back("detach");
        if (channel == &c) {
            channel = nullptr;
        }
        std::erase(listeners, &l);
    }
    int sessionState() const override { return state; }
    void exitMainRoom() override { calls.push_back("exitMainRoom"); }
    void logout() override { calls.push_back("logout"); }
    void resetQuickHistory() override { calls.push_back("resetQuickHistory"); }
    void onNetworkChanged(int status) override { calls.push_back("network " + std::to_string(status)); }
    bool hasGlobalConfig() const override { return globalConfig; }
    void queryGlobalAudioConfig(std::uint32_t version) override {
        calls.push_back("queryGlobalAudioConfig " + std::to_string(version));
    }
    bool pushHaveNew() const override { return pushNew; }
    std::int32_t lastTabIndex() const override { return lastTab; }
    void setLastTabIndex(std::int32_t index) override {
        lastTab = index;
        calls.push_back("setLastTab " + std::to_string(index));
    }
    // The proxy's kick-off inform, as the account hands it to its listeners.
    void kick() {
        for (auto* listener : std::vector(listeners)) {
            listener->onKickByProxy(0);
        }
    }

    std::vector<std::string> calls;
    core::ChannelDelegate* channel = nullptr;
    std::vector<core::AccountDelegate*> listeners;
    int state = 1;
    bool globalConfig = false;
    bool pushNew = false;
    std::int32_t lastTab = 0;
};

class FakeTab final : public hall::TabSwitch {
public:
    void hideActive() override { calls.push_back("hideActive"); }
    void stopVoiceStatus() override { calls.push_back("stopVoiceStatus"); }
    std::vector<std::string> calls;
};

class FakeHallView final : public hall::HallDisplay {
public:
    void selectTab(int index) override { selected = index; }
    int selectedTab() const override { return selected; }
    void setBadge(bool shown) override { badge = shown; }
    hall::TabSwitch* tabScreen(int index) override {
        return index >= 0 && index < 3 ? &tabs[index] : nullptr;
    }
    void showUpdatePrompt(std::shared_ptr<hall::UpdateController> p) override { prompt = std::move(p); }
    void removeUpdatePrompt() override { prompt.reset(); }
    void leaveToLogin() override { calls.push_back("leaveToLogin"); }

    int selected = -1;
    bool badge = false;
    FakeTab tabs[3];
    std::shared_ptr<hall::UpdateController> prompt;
    std::vector<std::string> calls;
};

// Confirm dialogs as the screen would hold them: answered by a button, or closed by the opener.
class FakeModalDialogs final : public kit::ModalDialogs {
public:
    struct Shown {
        kit::ConfirmDialogRequest request;
        std::shared_ptr<kit::DialogController> dialog;
    };
    std::shared_ptr<kit::DialogController> presentModel(
        kit::ConfirmDialogRequest request, std::weak_ptr<kit::DialogInterfaceDelegate> delegate) override {
        auto dialog = std::make_shared<kit::DialogController>();
        dialog->setDelegate(std::move(delegate));
        dialog->setTag(request.tag);
        shown.push_back({std::move(request), dialog});
        return dialog;
    }
    // The tags of the dialogs on screen, oldest first.
    std::vector<std::uint32_t> open() const {
        std::vector<std::uint32_t> tags;
        for (const auto& s : shown) {
            if (!s.dialog->dismissed()) {
                tags.push_back(s.dialog->tag());
            }
        }
        return tags;
    }
    // Presses a button of the newest open dialog of the tag.
    void press(std::uint32_t tag, int button) {
        for (auto it = shown.rbegin(); it != shown.rend(); ++it) {
            if (it->dialog->tag() == tag && !it->dialog->dismissed()) {
                auto dialog = it->dialog;
                dialog->dismissModalAnimated(true, button);
                return;
            }
        }
    }
    std::vector<Shown> shown;
};

class FakeAppControl final : public hall::AppControl {
public:
    bool openUrl(const std::string& url) override {
        opened.push_back(url);
        return true;
    }
    void terminate(int status) override { terminated.push_back(status); }
    std::vector<std::string> opened;
    std::vector<int> terminated;
};

// A channel that asks; writes "<name> continue" or "<name> denied" into the shared log. One with
// a life can end before the answer.
class FakeAsker final : public core::ChannelAsker {
public:
    FakeAsker(std::string name, std::vector<std::string>& log, bool mortal = false)
        : m_name(std::move(name)), m_log(log) {
        if (mortal) {
            m_life.emplace();
        }
    }
    void onDenied() override { m_log.push_back(m_name + " denied"); }
    void onContinue() override { m_log.push_back(m_name + " continue"); }
    std::optional<platform::LivenessToken> askerLife() const override {
        return m_life ? std::optional(m_life->token()) : std::nullopt;
    }
    void end() {
        if (m_life) {
            m_life->end();
        }
    }

private:
    std::string m_name;
    std::vector<std::string>& m_log;
    std::optional<platform::Liveness> m_life;
};

}  // namespace uitest
