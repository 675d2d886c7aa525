#pragma once
// One page of the chat's face picker, and what receives the faces it picks. Main loop only.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "kit/Geometry.h"

namespace roomui {

// Receives what a face page picks.
class InputDelegate {
public:
    virtual ~InputDelegate() = default;
    virtual void input(std::string_view text) = 0;
    virtual void escape() = 0;
};

// One page of the face picker: up to 24 faces of the grid, from `from` on.
class SysfaceExController {
public:
    static constexpr std::size_t kFacesPerPage = 24;
    static constexpr int kColumns = 8;
    static constexpr double kFaceSize = 26;
    static constexpr double kColumnPitch = 38;
    static constexpr double kRowPitch = 49;

    SysfaceExController(InputDelegate& inputDelegate, bool forVideo)
        : m_inputDelegate(inputDelegate), m_forVideo(forVideo) {}

    // Answers whether the page changed (and must be shown again).
    bool setSysFaces(std::uint64_t from, std::uint64_t count);
    [[nodiscard]] std::uint64_t from() const { return m_from; }
    [[nodiscard]] std::uint64_t count() const { return m_count; }
    [[nodiscard]] bool forVideo() const { return m_forVideo; }

    // Where the i-th face (0 to 23) of a page sits.
    [[nodiscard]] static kit::Rect faceFrame(std::size_t i);
    // The face index shown by the i-th view of the page; -1 for an empty one.
    [[nodiscard]] std::int32_t faceIndexAt(std::size_t i) const;
    // The picture of the i-th view; none for an empty one.
    [[nodiscard]] std::optional<std::string> imageNameAt(std::size_t i) const;
    // A tap on the i-th view enters the face's bracketed name.
    void onClick(std::size_t i);

    // The table position of a grid position: the video-only faces follow the classic ones.
    [[nodiscard]] static std::uint32_t tablePosition(std::uint64_t gridPosition);

private:
    InputDelegate& m_inputDelegate;
    bool m_forVideo = false;
    std::uint64_t m_from = 0;
    std::uint64_t m_count = 0;
};

}  // namespace roomui
