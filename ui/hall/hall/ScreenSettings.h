#pragma once
// The hosts, pages and upload address the hall's screens reach, each taken from the client's
// settings once over the built-in ones: room heads from the image host, recommendation logos from
// the logo host.

#include "core/Utilities.h"
#include "hall/profile/HeadUploadController.h"
#include "hall/web/PageController.h"

namespace client {
struct ClientSettings;
}  // namespace client

namespace hall {

struct ScreenSettings {
    core::UrlHosts hosts;
    WebSettings web;
    HeadUploadSettings upload;
};

[[nodiscard]] ScreenSettings screenSettings(const client::ClientSettings& settings);

}  // namespace hall
