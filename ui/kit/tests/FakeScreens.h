/*
 * Stands in for navigation, dialogs and the image store while a controller is under test. The
 * navigator and the dialogs append their arguments to public vectors in call order, and the test
 * reads those directly. The image store records nothing and answers from a list of names the test
 * fills in. No callback or delegate is called from here: a test that wants an answer calls the
 * stored one itself.
 */
#pragma once
// One fake per screen interface, for controller tests: each records what it was asked.

#include <any>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "kit/Screens.h"

namespace uitest {

class FakeNavigator final : public kit::Navigator {
public:
    struct Call {
        std::string what;  // "push", "pop", "present", "dismiss"
        std::string id;    // the route's name
        // The route with its arguments; as<R>() gives it back.
        kit::RouteRequest route;
        // The route as R; throws (a failure of the test) when it is another.
        template <kit::Route R>
        const R& as() const {
            const R* typed = route.as<R>();
            if (typed == nullptr) {
                throw std::logic_error("the route is " + id + ", not " + std::string(R::kName));
            }
            return *typed;
        }
    };
    void open(kit::RouteRequest route, kit::Presentation how, bool) override {
        // Copied out before the route is moved into the record below.
        const std::string name(route.name());
        calls.push_back({how == kit::Presentation::Push ? "push" : "present", name, std::move(route)});
    }
    void dismissRoute(kit::RouteKey route, bool) override {
        calls.push_back({"dismiss", std::string(route->name), {}});
    }
    void pop(bool) override { calls.push_back({"pop", {}, {}}); }
    std::vector<Call> calls;
};

class FakeDialogs final : public kit::Dialogs {
public:
    struct Shown {
        kit::ConfirmDialogRequest request;
        // Held weakly, so a test can let the delegate go and must lock this before using it.
        std::weak_ptr<kit::DialogInterfaceDelegate> delegate;
    };
    void showDialog(const std::string& message, const std::string& title,
                    const std::string& button) override {
        // The title comes first in the record although the message is the first argument.
        alerts.push_back(title + "|" + message + "|" + button);
    }
    void showModel(kit::ConfirmDialogRequest request,
                   std::weak_ptr<kit::DialogInterfaceDelegate> delegate) override {
        models.push_back({std::move(request), std::move(delegate)});
    }
    void showToast(const std::string& message, std::int32_t seconds) override {
        // A toast "Saved" for 2 seconds is recorded as "Saved|2".
        toasts.push_back(message + "|" + std::to_string(seconds));
    }
    void showWaiting() override { ++waiting; }
    void hideWaiting() override {
        // Nested calls are counted: two shows and one hide leave 1. A hide without a show leaves
        // 0, not a negative count.
        if (waiting > 0) {
            --waiting;
        }
    }
    void showActionSheet(const std::string& title, std::vector<std::string> buttons,
                         std::function<void(std::int32_t)> onChoice,
                         const std::string& cancelTitle) override {
        sheets.push_back({title, std::move(buttons), std::move(onChoice), cancelTitle});
    }
    struct Sheet {
        std::string title;
        std::vector<std::string> buttons;
        std::function<void(std::int32_t)> onChoice;
        std::string cancelTitle;
    };
    std::vector<std::string> alerts;
    std::vector<Shown> models;
    std::vector<std::string> toasts;
    std::vector<Sheet> sheets;
    int waiting = 0;
};

class FakeImageStore final : public kit::ImageStore {
public:
    [[nodiscard]] bool has(std::string_view name) const override {
        for (const auto& known : names) {
            if (known == kit::canonicalImageName(name)) {
                return true;
            }
        }
        return false;
    }
    [[nodiscard]] std::optional<kit::Size> sizeOf(std::string_view name) const override {
        return has(name) ? std::optional<kit::Size>(kit::Size{10, 10}) : std::nullopt;
    }
    [[nodiscard]] std::optional<kit::EdgeInsets> capInsets(std::string_view) const override {
        return std::nullopt;
    }
    std::vector<std::string> names;
};

}  // namespace uitest
