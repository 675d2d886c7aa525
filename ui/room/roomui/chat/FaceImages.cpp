#include "roomui/chat/FaceImages.h"

#include <functional>
#include <map>
#include <string>

#include "kit/widgets/QtConvert.h"
#include "room/SystemFaces.h"

// The resource's initialiser lives in a static library, where nothing else would pull it in.
static void loadFaceResource() {
    Q_INIT_RESOURCE(room_faces);
}

namespace roomui {

using kit::qs;

namespace FaceImages {

QPixmap faceWithImageName(std::string_view imageName) {
    static const bool resource = (loadFaceResource(), true);
    (void)resource;
    static std::map<std::string, QPixmap, std::less<>> loaded;
    auto found = loaded.find(imageName);
    if (found == loaded.end()) {
        QPixmap picture(QStringLiteral(":/faces/") + qs(imageName) + QStringLiteral(".png"));
        // Drawn at twice the density of the 24-point face.
        picture.setDevicePixelRatio(2);
        found = loaded.emplace(std::string(imageName), picture).first;
    }
    return found->second;
}

QPixmap faceWithIndex(std::int32_t index) {
    const auto name = room::SystemFaces::imageNameWithIndex(index);
    return name ? faceWithImageName(*name) : QPixmap();
}

}  // namespace FaceImages

}  // namespace roomui
