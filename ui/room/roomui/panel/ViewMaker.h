#pragma once
// How the view of a room screen's child is made: each set that makes a child hands the room screen
// the maker of its view with it, typed to that child. GUI thread only.

#include <memory>
#include <utility>

class QWidget;

namespace roomui {

class ViewMaker {
public:
    virtual ~ViewMaker() = default;
    // The child's view in the parent.
    [[nodiscard]] virtual QWidget* make(QWidget* parent) const = 0;
};

// The maker that calls make(parent).
template <class Make>
[[nodiscard]] std::shared_ptr<const ViewMaker> viewMaker(Make make) {
    class Made final : public ViewMaker {
    public:
        explicit Made(Make make) : m_make(std::move(make)) {}
        [[nodiscard]] QWidget* make(QWidget* parent) const override { return m_make(parent); }

    private:
        Make m_make;
    };
    return std::make_shared<const Made>(std::move(make));
}

}  // namespace roomui
