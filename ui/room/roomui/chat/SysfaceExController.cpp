/*
 * Maps the views of one face page to faces: the view's index plus the page's start gives a grid
 * position, tablePosition() turns that into a table position, and SystemFaces gives the index,
 * picture or name for it.
 */
#include "roomui/chat/SysfaceExController.h"

#include <algorithm>

#include "room/SystemFaces.h"

namespace roomui {

namespace {

constexpr std::uint64_t kLastClassicGridPosition = 104;
constexpr std::uint32_t kVideoOnlyPositionShift = 30;

}  // namespace

bool SysfaceExController::setSysFaces(std::uint64_t from, std::uint64_t count) {
    if (from == m_from && count == m_count) {
        return false;
    }
    m_from = from;
    m_count = std::min<std::uint64_t>(count, kFacesPerPage);
    return true;
}

kit::Rect SysfaceExController::faceFrame(std::size_t i) {
    // View 10 is column 2, row 1, so it sits at x 76, y 49.
    return {kColumnPitch * static_cast<double>(i % kColumns), kRowPitch * static_cast<double>(i / kColumns),
            kFaceSize, kFaceSize};
}

std::uint32_t SysfaceExController::tablePosition(std::uint64_t gridPosition) {
    // Grid position 104 stays table position 104, but 105 becomes 135, so table positions 105 to
    // 134 are passed over.
    if (gridPosition > kLastClassicGridPosition) {
        gridPosition += kVideoOnlyPositionShift;
    }
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(gridPosition, UINT32_MAX));
}

std::int32_t SysfaceExController::faceIndexAt(std::size_t i) const {
    if (i >= m_count) {
        return -1;
    }
    return room::SystemFaces::indexWithPosition(tablePosition(m_from + i), m_forVideo);
}

std::optional<std::string> SysfaceExController::imageNameAt(std::size_t i) const {
    return room::SystemFaces::imageNameWithIndex(faceIndexAt(i));
}

void SysfaceExController::onClick(std::size_t i) {
    const auto name = room::SystemFaces::faceNameWithIndex(faceIndexAt(i));
    if (name) {
        m_inputDelegate.input("[" + *name + "]");
    }
}

}  // namespace roomui
