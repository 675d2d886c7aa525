#pragma once
// Rich chat messages: a little-endian record of a "MSG" header, a text style, reserved records and
// typed elements (text runs, system faces, pictures). Texts are UTF-8 here and UTF-16LE on the
// wire. The codec is pure: bytes in, values out.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/RVXBuffer.h"

namespace room {

using core::Bytes;

struct TesselStyle {
    std::uint32_t color = 0xff000000;
    std::uint8_t fontSize = 9;
    std::uint8_t effect = 0;
    std::uint8_t charset = 1;
    std::uint8_t pitchAndFamily = 0;
    std::string fontName = "宋体";

    // Bytes on the wire: 10 + the font name's UTF-16 bytes.
    [[nodiscard]] std::size_t length() const;
    // The style of a message that has none; one shared, immutable instance.
    [[nodiscard]] static const TesselStyle& defaultStyle();
};

// A run of text, optionally a link (a 16-byte GUID and a parameter) and a tip. Empty fields are
// absent and not written.
struct TesselText {
    static constexpr std::uint8_t kType = 1;
    std::string text;
    Bytes guidLinkType;
    Bytes linkParam;
    std::string linkCoreName;
    std::string tip;

    [[nodiscard]] std::size_t length() const;
    [[nodiscard]] std::string description() const;
};

// One system face. A face built from typed text keeps the typed name; a decoded one has none.
struct TesselSysFace {
    static constexpr std::uint8_t kType = 2;
    std::int32_t index = -1;  // -1: none
    Bytes face;
    std::optional<std::string> name;  // never written

    [[nodiscard]] std::size_t length() const;
    [[nodiscard]] std::string description() const;
};

// One picture; all eight attributes are always written.
struct TesselImage {
    static constexpr std::uint8_t kType = 100;
    std::string name;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t size = 0;
    std::uint32_t donwloadType = 0;  // one byte on the wire
    std::uint32_t imageType = 0;     // one byte on the wire
    Bytes signature;
    bool onlyImage = false;

    [[nodiscard]] std::size_t length() const;
};

// One element of a message: a text run, a face or a picture. (Plain members rather than a variant:
// GCC 12 reports false maybe-uninitialized warnings on moving such a variant in users' code.)
class TesselElement {
public:
    TesselElement(TesselText text) : m_type(TesselText::kType), m_text(std::move(text)) {}
    TesselElement(TesselSysFace face) : m_type(TesselSysFace::kType), m_face(std::move(face)) {}
    TesselElement(TesselImage image) : m_type(TesselImage::kType), m_image(std::move(image)) {}

    [[nodiscard]] std::uint8_t type() const { return m_type; }
    // The element as that kind, or null.
    [[nodiscard]] const TesselText* text() const { return m_type == TesselText::kType ? &m_text : nullptr; }
    [[nodiscard]] const TesselSysFace* face() const {
        return m_type == TesselSysFace::kType ? &m_face : nullptr;
    }
    [[nodiscard]] const TesselImage* image() const {
        return m_type == TesselImage::kType ? &m_image : nullptr;
    }
    [[nodiscard]] TesselText* text() { return m_type == TesselText::kType ? &m_text : nullptr; }
    [[nodiscard]] TesselSysFace* face() { return m_type == TesselSysFace::kType ? &m_face : nullptr; }
    [[nodiscard]] TesselImage* image() { return m_type == TesselImage::kType ? &m_image : nullptr; }

    // The attribute bytes the element writes (its u16 attribute length on the wire).
    [[nodiscard]] std::size_t length() const;

private:
    std::uint8_t m_type;
    TesselText m_text;
    TesselSysFace m_face;
    TesselImage m_image;
};

class TesselMessage {
public:
    static constexpr std::int32_t kClientTypeThisClient = 1;

    // A message of the given time (seconds since 1970), mid 0, no style, records or elements,
    // client type 1.
    explicit TesselMessage(std::uint64_t timestamp = 0) : m_timestamp(timestamp) {}

    // A message from typed text in which a face name in square brackets marks a face: the
    // client-type record, then text and face elements. With extend the faces of video rooms are
    // looked up and their extended indexes used. None for an empty text.
    [[nodiscard]] static std::optional<TesselMessage> messageWithText(std::string_view text, bool extend,
                                                                      std::uint64_t timestamp);

    // The reserved record that names this message's client type (type 0, 37 bytes of value).
    [[nodiscard]] core::TLV setClientTypeReserved() const;
    // The client type a type-0 record carries, or -1.
    [[nodiscard]] static std::int32_t parseClientType(const core::TLV& record);

    void addReserved(core::TLV record) { m_reserved.push_back(std::move(record)); }
    void addElement(TesselElement element) { m_elements.push_back(std::move(element)); }
    // Nothing for an index past the end.
    void removeElementAt(std::size_t index);

    // Bytes of the encoded message without a prefix.
    [[nodiscard]] std::size_t length() const;
    // None when a text, element or the reserved block is too long for its 16-bit length field.
    [[nodiscard]] std::optional<Bytes> encode() const;
    // The message behind its length as a big-endian number of `width` bytes (1 to 4). None as
    // encode, or when the length does not fit the width.
    [[nodiscard]] std::optional<Bytes> encodeWithLength(int width) const;

    // Decodes a message of `totalLength` bytes from the front of the bytes: 0 success; -1 a cut
    // header, an empty reserved record or an element of an unknown type; -2 a header that is not
    // "MSG". What was decoded before a failure stays in the message.
    int decodeFrom(std::span<const std::uint8_t> bytes, std::int64_t totalLength);

    // The plain text: text runs and faces as "[name]"; pictures add nothing.
    [[nodiscard]] std::string description() const;

    [[nodiscard]] std::uint64_t timestamp() const { return m_timestamp; }
    void setTimestamp(std::uint64_t timestamp) { m_timestamp = timestamp; }
    [[nodiscard]] std::uint32_t mid() const { return m_mid; }
    void setMid(std::uint32_t mid) { m_mid = mid; }
    [[nodiscard]] const std::optional<TesselStyle>& style() const { return m_style; }
    void setStyle(std::optional<TesselStyle> style) { m_style = std::move(style); }
    [[nodiscard]] const std::vector<core::TLV>& reserved() const { return m_reserved; }
    [[nodiscard]] const std::vector<TesselElement>& elements() const { return m_elements; }
    [[nodiscard]] std::int32_t clientType() const { return m_clientType; }

private:
    std::uint64_t m_timestamp = 0;
    std::uint32_t m_mid = 0;
    std::optional<TesselStyle> m_style;
    std::vector<core::TLV> m_reserved;
    std::vector<TesselElement> m_elements;
    std::int32_t m_clientType = kClientTypeThisClient;
};

// Appends text runs and faces to the message, splitting the text the way typed lines and
// received screen words are split: each opener ... closer pair around a candidate for which
// `faceIndex` answers an index other than -1 becomes a face element with that index and the
// candidate as its name. A closer that ends before the opener's end does not close it.
struct FaceMarkers {
    std::string_view opener;
    std::string_view closer;
};
void appendTextWithFaces(TesselMessage& message, std::string_view text, FaceMarkers markers,
                         const std::function<std::int32_t(std::string_view candidate)>& faceIndex);

}  // namespace room
