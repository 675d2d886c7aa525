#pragma once
// The client's colours and corner radius: every view and every drawn picture takes its colours
// from here, so the screens stay one look.

#include <QColor>
#include <QString>

#include <cstdint>

namespace kit::Palette {

enum class Role : std::uint8_t {
    Primary,
    PrimaryDark,
    Accent,
    Success,
    Danger,
    Warning,
    // Window and list backgrounds, panels and dividers, lightest first.
    Background,
    Surface,
    Divider,
    Grey,
    // Texts: on the light surfaces, secondary, and on the coloured fills.
    Text,
    TextMuted,
    OnColour,
    // The dark panels of the room and the dimming behind modal layers.
    Dark,
};

[[nodiscard]] constexpr QRgb rgb(Role role) {
    switch (role) {
        case Role::Primary:
            return 0xFF4F5BD5;
        case Role::PrimaryDark:
            return 0xFF3A43A6;
        case Role::Accent:
            return 0xFFFF7A59;
        case Role::Success:
            return 0xFF27AE6B;
        case Role::Danger:
            return 0xFFE5484D;
        case Role::Warning:
            return 0xFFF5A524;
        case Role::Background:
            return 0xFFF2F3F8;
        case Role::Surface:
            return 0xFFFFFFFF;
        case Role::Divider:
            return 0xFFE1E3EC;
        case Role::Grey:
            return 0xFFA3A8B8;
        case Role::Text:
            return 0xFF1F2333;
        case Role::TextMuted:
            return 0xFF6B7085;
        case Role::OnColour:
            return 0xFFFFFFFF;
        case Role::Dark:
            return 0xFF2A2E45;
    }
    return 0xFF000000;
}

[[nodiscard]] inline QColor colour(Role role) {
    return QColor::fromRgba(rgb(role));
}

// "#rrggbb" for style sheets.
[[nodiscard]] inline QString css(Role role) {
    return colour(role).name(QColor::HexRgb);
}

// The one corner radius of buttons, panels and dialog boxes.
inline constexpr double kCornerRadius = 8;

// Pressed pictures and buttons are a shade darker.
[[nodiscard]] inline QColor pressed(const QColor& colour) {
    return colour.darker(118);
}

// The dimming behind modal layers.
[[nodiscard]] inline QColor dim() {
    QColor shade = colour(Role::Dark);
    shade.setAlpha(110);
    return shade;
}

// "rgba(r,g,b,a)" for style sheets, for colours that let what is below show through.
[[nodiscard]] inline QString cssRgba(const QColor& c) {
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}

// The dark boxes of toasts and the waiting overlay.
[[nodiscard]] inline QColor overlayBox() {
    QColor box = colour(Role::Dark);
    box.setAlpha(225);
    return box;
}

// The colour of an id or a name: the same seed always gives the same colour, a pleasant one of a
// small set that sits well with the rest.
[[nodiscard]] QColor seedColour(std::uint64_t seed);

}  // namespace kit::Palette
