/*
 * Builds a fixed grid of labels once, then fills them from the page controller by slot index, and
 * sends each touch back to that controller with the same index.
 */
#include "roomui/chat/FacePageView.h"

#include "kit/widgets/QtConvert.h"
#include "kit/widgets/UiKit.h"
#include "roomui/chat/FaceImages.h"

namespace roomui {

namespace {

using kit::qs;
using kit::toQRect;

// The eight columns of a face page centred on its 320 points.
constexpr int kGridLeft = 14;
constexpr int kGridTop = 4;

}  // namespace

FacePageView::FacePageView(SysfaceExController& page, QWidget* parent) : QWidget(parent), m_page(page) {
    for (std::size_t i = 0; i < SysfaceExController::kFacesPerPage; ++i) {
        auto* face = new QLabel(this);
        face->setGeometry(toQRect(SysfaceExController::faceFrame(i)).translated(kGridLeft, kGridTop));
        face->setScaledContents(true);
        // The page is held by reference, so the controller must outlive this view.
        kit::UIUtil::addTouchEventToView(*face, [this, i] { m_page.onClick(i); });
        m_faces.push_back(face);
    }
    reloadData();
}

void FacePageView::reloadData() {
    for (std::size_t i = 0; i < m_faces.size(); ++i) {
        const auto name = m_page.imageNameAt(i);
        // A slot without a name gets a null pixmap, which clears whatever picture an earlier load
        // left there.
        m_faces[i]->setPixmap(name ? FaceImages::faceWithImageName(*name) : QPixmap());
        m_faces[i]->setProperty("image", name ? qs(*name) : QString());
    }
}

}  // namespace roomui
