#pragma once
// A page of the chat's face picker. GUI thread only.

#include <QLabel>
#include <QWidget>

#include <cstddef>
#include <vector>

#include "roomui/chat/SysfaceExController.h"

namespace roomui {

// One page of the face picker: 24 picture views of 26 x 26.
class FacePageView final : public QWidget {
public:
    FacePageView(SysfaceExController& page, QWidget* parent);
    void reloadData();
    [[nodiscard]] QLabel* faceView(std::size_t i) const { return m_faces[i]; }

private:
    SysfaceExController& m_page;
    std::vector<QLabel*> m_faces;
};

}  // namespace roomui
