/*
 * Lays the client's settings over the built-in hosts, pages and upload address field by field, so
 * partly filled settings still give a full set.
 */
#include "hall/ScreenSettings.h"

#include "client/ClientSettings.h"

namespace hall {

ScreenSettings screenSettings(const client::ClientSettings& settings) {
    ScreenSettings screens;
    // An unset value leaves the built-in one in place; one that is set wins even if it is an empty
    // string.
    const auto take = [](auto& field, const auto& value) {
        if (value) {
            field = *value;
        }
    };
    take(screens.hosts.imageHost, settings.imageHost);
    take(screens.hosts.secondImageHost, settings.logoHost);
    take(screens.hosts.feedbackScheme, settings.feedbackScheme);
    take(screens.hosts.feedbackHost, settings.feedbackHost);
    take(screens.hosts.feedbackPort, settings.feedbackPort);
    take(screens.web.recoveryHost, settings.recoveryHost);
    take(screens.web.agreementHost, settings.agreementHost);
    take(screens.web.announceHost, settings.announceHost);
    take(screens.web.forumHost, settings.forumHost);
    take(screens.upload.scheme, settings.headUploadScheme);
    take(screens.upload.host, settings.headUploadHost);
    take(screens.upload.port, settings.headUploadPort);
    return screens;
}

}  // namespace hall
