#pragma once
// The window's return to the front, posted as the did-become-active notice. GUI thread only.

#include <QObject>

#include "platform/NotificationCenter.h"

namespace hall {

// Posts the did-become-active notice each time the application comes back to the front (its
// window active again after another one was), for as long as it lives. The first activation at
// start is none: nothing was left yet.
class ActivationNotices final : public QObject {
public:
    explicit ActivationNotices(platform::NotificationCenter& notifications);
    ~ActivationNotices() override;
    ActivationNotices(const ActivationNotices&) = delete;
    ActivationNotices& operator=(const ActivationNotices&) = delete;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    platform::NotificationCenter& m_notifications;
    bool m_left = false;
};

}  // namespace hall
