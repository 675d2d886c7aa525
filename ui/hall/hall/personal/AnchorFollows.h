#pragma once
// The anchors the user starts or stops following outside the personal centre (the video room's
// subscribe button), for the personal centre's list of followed anchors to catch up with. Main loop
// only.

#include "core/UserInfo.h"
#include "kit/Events.h"

namespace hall {

struct AnchorFollow {
    // As the room lists it: the uin and the nickname.
    core::UserInfo anchor;
    // False: no longer followed.
    bool followed = true;
};

using AnchorFollows = kit::Events<AnchorFollow>;

}  // namespace hall
