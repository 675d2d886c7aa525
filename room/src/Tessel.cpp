/*
 * Builds, encodes and decodes chat messages made of text, face and picture elements. A message is
 * a fixed header, a font style, a block of reserved records and then the elements, with
 * little-endian numbers and a u16 length before each variable part. Encoding writes each element's
 * length before its attributes, so the length() methods and the encodeAttrs() overloads must agree
 * byte for byte. Decoding reads the parts in the same order and counts what each took, to know how
 * much is left for elements. Plain text enters through messageWithText(), which splits it into
 * text runs and faces.
 */
#include "room/Tessel.h"

#include <array>
#include <limits>

#include "Utf16.h"
#include "room/SystemFaces.h"

namespace room {

namespace {

using detail::utf16leBytes;
using detail::utf16Length;
using detail::utf16leToUtf8;

constexpr std::size_t kU16Max = 0xFFFF;

// The client-type record's item tag: any fixed 22 bytes; readers skip it.
constexpr std::array<std::uint8_t, 22> kClientTypeTag = {'v', 'o', 'i', 'c', 'e', '-', 'r', 'o',
                                                         'o', 'm', ' ', 'c', 'l', 'i', 'e', 'n',
                                                         't', ' ', 't', 'y', 'p', 'e'};
constexpr std::uint8_t kClientTypeItem = 4;

// Little-endian writer that remembers whether a length did not fit its field.
class TesselWriter {
public:
    // The capacity just avoids regrowth; writing more than that is allowed.
    explicit TesselWriter(std::size_t capacity) { m_out.reserve(capacity); }

    // Keeps the low 8 bits, which lets u32() pass shifted values without masking them.
    void u8(std::uint32_t v) { m_out.push_back(static_cast<std::uint8_t>(v)); }
    void u16(std::size_t v) {
        // The flag stays set, and writing goes on with the low 16 bits, so callers test
        // overflowed() once at the end. A length of 70000 would be written as 4464, which is why
        // output with the flag set must be thrown away.
        if (v > kU16Max) {
            m_overflow = true;
        }
        u8(static_cast<std::uint32_t>(v & 0xFF));
        u8(static_cast<std::uint32_t>(v >> 8 & 0xFF));
    }
    void u32(std::uint32_t v) {
        for (int shift = 0; shift < 32; shift += 8) {
            u8(v >> shift);
        }
    }
    void raw(std::span<const std::uint8_t> bytes) { m_out.insert(m_out.end(), bytes.begin(), bytes.end()); }
    // Attribute: type, u16 size, value.
    void attr(std::uint8_t type, std::span<const std::uint8_t> value) {
        u8(type);
        u16(value.size());
        raw(value);
    }
    void attrU32(std::uint8_t type, std::uint32_t value) {
        u8(type);
        u16(4);
        u32(value);
    }
    void attrU8(std::uint8_t type, std::uint32_t value) {
        u8(type);
        u16(1);
        u8(value);
    }

    [[nodiscard]] bool overflowed() const { return m_overflow; }
    // Moves the buffer out, so the writer is finished after this call.
    Bytes take() { return std::move(m_out); }

private:
    Bytes m_out;
    bool m_overflow = false;
};

// Little-endian reader; a read past the end takes what is there and reports it.
class TesselReader {
public:
    explicit TesselReader(std::span<const std::uint8_t> in) : m_in(in) {}

    // Each move of the position is limited to the input's end, so this subtraction cannot wrap
    // around.
    [[nodiscard]] std::size_t available() const { return m_in.size() - m_at; }
    [[nodiscard]] std::size_t position() const { return m_at; }
    // Returns an int so that -1 for the end differs from a byte of 255.
    [[nodiscard]] int peek() const { return available() > 0 ? m_in[m_at] : -1; }

    // The unsigned number of `width` bytes, or none (consuming what was left) when fewer remain.
    std::optional<std::uint32_t> number(std::size_t width) {
        // A short read moves to the end, so a later number() fails as well and a cut message
        // cannot be read out of step.
        if (available() < width) {
            m_at = m_in.size();
            return std::nullopt;
        }
        // Widths up to 4 fit the result; callers use 1, 2 and 4. The bytes 34 12 give 0x1234.
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < width; ++i) {
            value |= static_cast<std::uint32_t>(m_in[m_at + i]) << (8 * i);
        }
        m_at += width;
        return value;
    }
    // Up to n bytes.
    std::span<const std::uint8_t> bytes(std::size_t n) {
        const std::size_t taken = std::min(n, available());
        auto out = m_in.subspan(m_at, taken);
        m_at += taken;
        return out;
    }
    void skip(std::size_t n) { m_at += std::min(n, available()); }

private:
    std::span<const std::uint8_t> m_in;
    std::size_t m_at = 0;
};

// One type byte and two size bytes precede the value, so a text of two UTF-16 units takes 3 + 4 =
// 7 bytes.
std::size_t attrLength(std::size_t valueBytes) {
    return 3 + valueBytes;
}

// A value shorter than maxBytes still gives a number, with the missing high bytes as zero: 2C 01
// reads as 300. Bytes after maxBytes are ignored.
std::uint32_t littleEndianPrefix(std::span<const std::uint8_t> value, std::size_t maxBytes) {
    std::uint32_t out = 0;
    for (std::size_t i = 0; i < std::min(value.size(), maxBytes); ++i) {
        out |= static_cast<std::uint32_t>(value[i]) << (8 * i);
    }
    return out;
}

// Empty fields are left out, under the same conditions as in TesselText::length(). Change both
// together, or the element's announced length no longer matches its content.
void encodeAttrs(const TesselText& text, TesselWriter& out) {
    if (!text.text.empty()) {
        out.attr(1, utf16leBytes(text.text));
    }
    // The link parameter travels in the same attribute, right behind the link type, so without a
    // link type it is not written. The decoder splits the two after 16 bytes, so a shorter type
    // followed by a parameter reads back divided differently.
    if (!text.guidLinkType.empty()) {
        Bytes link = text.guidLinkType;
        link.insert(link.end(), text.linkParam.begin(), text.linkParam.end());
        out.attr(2, link);
    }
    if (!text.linkCoreName.empty()) {
        out.attr(3, utf16leBytes(text.linkCoreName));
    }
    if (!text.tip.empty()) {
        out.attr(4, utf16leBytes(text.tip));
    }
}

void encodeAttrs(const TesselSysFace& face, TesselWriter& out) {
    // An index of -1 means no index and writes nothing. Others are cut to one byte, so 300 would
    // arrive as 44.
    if (face.index != -1) {
        out.attrU8(1, static_cast<std::uint32_t>(face.index) & 0xFF);
    }
    if (!face.face.empty()) {
        out.attr(255, face.face);
    }
}

// All eight attributes are written even when empty, which is what lets TesselImage::length() start
// from a fixed 39.
void encodeAttrs(const TesselImage& image, TesselWriter& out) {
    out.attr(1, utf16leBytes(image.name));
    out.attrU32(2, image.height);
    out.attrU32(3, image.width);
    out.attrU32(4, image.size);
    out.attrU8(5, image.donwloadType & 0xFF);
    out.attrU8(6, image.imageType & 0xFF);
    out.attr(7, image.signature);
    out.attrU8(8, image.onlyImage ? 1 : 0);
}

// Every attribute consumes exactly its size; one of a type the element does not know is ignored.
void decodeAttr(TesselText& text, std::uint8_t type, std::span<const std::uint8_t> value) {
    switch (type) {
        case 1:
            text.text = utf16leToUtf8(value);
            break;
        case 2: {
            // A link shorter than a GUID is all GUID: nothing of the next attribute is taken.
            const std::size_t guid = std::min<std::size_t>(value.size(), 16);
            text.guidLinkType.assign(value.begin(), value.begin() + static_cast<std::ptrdiff_t>(guid));
            text.linkParam.assign(value.begin() + static_cast<std::ptrdiff_t>(guid), value.end());
            break;
        }
        case 3:
            text.linkCoreName = utf16leToUtf8(value);
            break;
        case 4:
            text.tip = utf16leToUtf8(value);
            break;
        default:
            break;
    }
}

void decodeAttr(TesselSysFace& face, std::uint8_t type, std::span<const std::uint8_t> value) {
    if (type == 1) {
        // Reading the first byte is valid because decodeAttrs() passes on nothing but complete
        // values of at least one byte; the picture overload relies on this too.
        face.index = value[0];
    } else if (type == 255) {
        face.face.assign(value.begin(), value.end());
    }
}

void decodeAttr(TesselImage& image, std::uint8_t type, std::span<const std::uint8_t> value) {
    switch (type) {
        case 1:
            image.name = utf16leToUtf8(value);
            break;
        case 2:
            image.height = littleEndianPrefix(value, 4);
            break;
        case 3:
            image.width = littleEndianPrefix(value, 4);
            break;
        case 4:
            image.size = littleEndianPrefix(value, 4);
            break;
        case 5:
            image.donwloadType = value[0];
            break;
        case 6:
            image.imageType = value[0];
            break;
        case 7:
            image.signature.assign(value.begin(), value.end());
            break;
        case 8:
            // A zero byte leaves the flag as it is and does not clear it.
            if (value[0] != 0) {
                image.onlyImage = true;
            }
            break;
        default:
            break;
    }
}

// The attribute loop of one element over its announced attribute length. A size-0 attribute is
// consumed like any other, so an empty picture name does not end the element early.
template <class Element>
void decodeAttrs(Element& element, TesselReader& in, std::int64_t attrLength) {
    // An element with no attribute bytes is valid and keeps its default fields.
    if (attrLength < 1) {
        return;
    }
    do {
        const auto type = in.number(1);
        if (!type) {
            return;
        }
        const auto size = in.number(2);
        if (!size) {
            return;
        }
        if (*size > 0) {
            // A value that runs past the input is not decoded in part. Skipping it moves to the
            // end, so the next type read fails and the loop returns.
            if (in.available() >= *size) {
                decodeAttr(element, static_cast<std::uint8_t>(*type), in.bytes(*size));
            } else {
                in.skip(*size);
            }
        }
        // The announced length drops by the header and the value. With a text of two units it goes
        // from 7 to 0 and the loop ends; a rest of 1 or 2 bytes cannot hold another header.
        attrLength -= 3 + static_cast<std::int64_t>(*size);
    } while (attrLength > 2);
}

std::optional<TesselElement> elementFromStream(TesselReader& in) {
    if (in.available() < 3) {
        return std::nullopt;
    }
    // The type is looked at without consuming it, so an unknown type leaves the reader where it
    // was.
    const int type = in.peek();
    if (type != TesselText::kType && type != TesselSysFace::kType && type != TesselImage::kType) {
        return std::nullopt;
    }
    (void)in.number(1);
    // The three header bytes were checked above, so the length is present here and the fallback
    // does not come into play.
    const std::int64_t attrLength = in.number(2).value_or(0);
    if (type == TesselText::kType) {
        TesselText text;
        decodeAttrs(text, in, attrLength);
        return TesselElement(std::move(text));
    }
    if (type == TesselSysFace::kType) {
        TesselSysFace face;
        decodeAttrs(face, in, attrLength);
        return TesselElement(std::move(face));
    }
    TesselImage image;
    decodeAttrs(image, in, attrLength);
    return TesselElement(std::move(image));
}

// Decodes the string of a style: u16 byte count, then UTF-16LE; a count of 0 is no string.
std::string readUtf16String(TesselReader& in) {
    // The count is in bytes, not characters: a five-letter Latin font name has 10. A count larger
    // than the rest takes what is left.
    const auto count = in.number(2);
    if (!count || *count < 1) {
        return {};
    }
    return utf16leToUtf8(in.bytes(*count));
}

// All occurrences, literal, left to right, without overlap, in UTF-16 positions.
std::vector<std::size_t> occurrences(std::u16string_view text, std::u16string_view marker) {
    std::vector<std::size_t> out;
    // An empty marker is found at every position and would advance the search by zero, so without
    // this check the loop would not end.
    if (marker.empty()) {
        return out;
    }
    for (std::size_t at = text.find(marker); at != std::u16string_view::npos;
         at = text.find(marker, at + marker.size())) {
        out.push_back(at);
    }
    return out;
}

}  // namespace

std::size_t TesselStyle::length() const {
    // Ten fixed bytes: four for the color, four single-byte fields and the two-byte name count. A
    // font name of five UTF-16 units makes 20 in all.
    return 10 + 2 * utf16Length(fontName);
}

// One shared instance, created on first use, stands in for a message without a style in both
// length() and encode().
const TesselStyle& TesselStyle::defaultStyle() {
    static const TesselStyle style;
    return style;
}

// Must count exactly what encodeAttrs() writes for a text, with the same emptiness tests, because
// encode() announces this number before the attributes.
std::size_t TesselText::length() const {
    std::size_t out = 0;
    if (!text.empty()) {
        out += attrLength(2 * utf16Length(text));
    }
    if (!guidLinkType.empty()) {
        out += attrLength(guidLinkType.size() + linkParam.size());
    }
    if (!linkCoreName.empty()) {
        out += attrLength(2 * utf16Length(linkCoreName));
    }
    if (!tip.empty()) {
        out += attrLength(2 * utf16Length(tip));
    }
    return out;
}

std::string TesselText::description() const {
    // The tip stands in when the element has no visible text.
    return !text.empty() ? text : tip;
}

std::size_t TesselSysFace::length() const {
    // The index attribute takes 4 bytes: type, two of size and one of value. The test for -1
    // matches the one in encodeAttrs().
    return (index != -1 ? 4 : 0) + (face.empty() ? 0 : attrLength(face.size()));
}

std::string TesselSysFace::description() const {
    if (index < 0) {
        return {};
    }
    // A name stored with the face wins over the table. An index that the table does not know gives
    // "[]", while a negative one gives an empty string.
    const auto shown = name ? name : SystemFaces::faceNameWithIndex(index);
    return "[" + shown.value_or("") + "]";
}

std::size_t TesselImage::length() const {
    // The 39 bytes are 3 for the name's header, 21 for three u32 attributes, 8 for the two type
    // bytes, 3 for the signature's header and 4 for the last flag.
    return 39 + 2 * utf16Length(name) + signature.size();
}

std::size_t TesselElement::length() const {
    if (m_type == TesselText::kType) {
        return m_text.length();
    }
    return m_type == TesselSysFace::kType ? m_face.length() : m_image.length();
}

void appendTextWithFaces(TesselMessage& message, std::string_view utf8Text, FaceMarkers markers,
                         const std::function<std::int32_t(std::string_view candidate)>& faceIndex) {
    // Markers are searched in UTF-16, so positions count UTF-16 units and each piece is converted
    // back to UTF-8 when cut out. With brackets and classic faces, "hi[微笑]" has its opener at 2
    // and closer at 5, and becomes a text "hi" followed by face 14.
    const std::u16string text = detail::utf8ToUtf16(utf8Text);
    const std::u16string opener = detail::utf8ToUtf16(markers.opener);
    const std::u16string closer = detail::utf8ToUtf16(markers.closer);
    const auto opens = occurrences(text, opener);
    const auto closes = occurrences(text, closer);
    auto appendText = [&](std::size_t from, std::size_t to) {
        TesselText run;
        run.text = detail::utf16ToUtf8(std::u16string_view(text).substr(from, to - from));
        message.addElement(std::move(run));
    };
    std::size_t start = 0;
    if (!opens.empty() && !closes.empty()) {
        std::size_t o = 0;
        std::size_t c = 0;
        for (;;) {
            // A closer in front of the opener's end cannot close it, so it is passed over. In
            // "][微笑]" the first closer is dropped and the second one is used.
            if (closes[c] < opens[o] + opener.size()) {
                if (++c == closes.size()) {
                    break;
                }
                continue;
            }
            const std::size_t nameFrom = opens[o] + opener.size();
            const std::string candidate =
                detail::utf16ToUtf8(std::u16string_view(text).substr(nameFrom, closes[c] - nameFrom));
            const std::int32_t index = candidate.empty() ? -1 : faceIndex(candidate);
            // An unknown name moves to the next opener but keeps the closer, so the nearer opener
            // gets its chance. In "[a[微笑]" the candidate "a[微笑" fails, then "微笑" matches, and "[a"
            // stays as text because start has not moved.
            if (index == -1) {
                if (++o == opens.size()) {
                    break;
                }
                continue;
            }
            // No empty text element is added when a face begins the message or directly follows
            // another.
            if (start < opens[o]) {
                appendText(start, opens[o]);
            }
            TesselSysFace face;
            face.index = index;
            face.name = candidate;
            message.addElement(std::move(face));
            start = closes[c] + closer.size();
            if (o + 1 == opens.size() || c + 1 == closes.size()) {
                break;
            }
            ++o;
            ++c;
        }
    }
    // Covers the text after the last face. If no face matched, start is still 0 and the whole
    // input becomes one text element.
    if (start < text.size()) {
        appendText(start, text.size());
    }
}

std::optional<TesselMessage> TesselMessage::messageWithText(std::string_view text, bool extend,
                                                            std::uint64_t timestamp) {
    if (text.empty()) {
        return std::nullopt;
    }
    TesselMessage message(timestamp);
    // The record is built from the client type the message has at this moment.
    message.addReserved(message.setClientTypeReserved());
    appendTextWithFaces(message, text, {"[", "]"}, [extend](std::string_view name) {
        return SystemFaces::indexWithFaceName(name, extend);
    });
    return message;
}

// Despite its name it changes nothing in the message: it builds a type-0 record of 2 + 1 + 1 + 2 +
// 1 + 2 + 22 + 4 + 2 = 37 bytes. parseClientType() reads this layout, so both must change
// together.
core::TLV TesselMessage::setClientTypeReserved() const {
    TesselWriter value(37);
    value.raw(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>("TD"), 2));
    value.u8(1);
    value.u8(1);
    value.u16(1);
    value.u8(kClientTypeItem);
    value.u16(kClientTypeTag.size());
    value.raw(kClientTypeTag);
    // The value's length is four bytes wide here, unlike the two-byte tag length before it.
    value.u32(2);
    value.u16(static_cast<std::uint16_t>(m_clientType));
    return core::TLV(0, value.take());
}

// Reads what setClientTypeReserved() builds and answers -1 for anything else, so decodeFrom() can
// tell a client type from a foreign type-0 record.
std::int32_t TesselMessage::parseClientType(const core::TLV& record) {
    if (!record.typeValue() || record.typeValue()->empty()) {
        return -1;
    }
    TesselReader in(*record.typeValue());
    const auto magic = in.bytes(2);
    if (magic.size() != 2 || magic[0] != 'T' || magic[1] != 'D') {
        return -1;
    }
    // The operands run left to right, so these are two successive bytes. A missing byte compares
    // unequal to 1 and fails too.
    if (in.number(1) != 1u || in.number(1) != 1u) {
        return -1;
    }
    const auto count = in.number(2);
    if (!count || *count < 1) {
        return -1;
    }
    // The loop is bound by the remaining bytes as well as by the count, so a large count in a
    // short record ends early.
    for (std::uint32_t item = 0; item < *count && in.available() > 0; ++item) {
        const auto type = in.number(1);
        const auto tagLength = in.number(2);
        if (!type || !tagLength) {
            return -1;
        }
        // The tag's content is not compared; the item is recognized by its type and a value length
        // of 2. Other items are stepped over.
        in.skip(*tagLength);
        const auto valueLength = in.number(4);
        if (!valueLength) {
            return -1;
        }
        if (*type == kClientTypeItem && *valueLength == 2) {
            const auto clientType = in.number(2);
            return clientType ? static_cast<std::int32_t>(*clientType) : -1;
        }
        in.skip(*valueLength);
    }
    return -1;
}

void TesselMessage::removeElementAt(std::size_t index) {
    // An index past the end is ignored.
    if (index < m_elements.size()) {
        m_elements.erase(m_elements.begin() + static_cast<std::ptrdiff_t>(index));
    }
}

std::size_t TesselMessage::length() const {
    // The 18 are the 16 header bytes and the two-byte length of the reserved block. Records and
    // elements each add 3 for type and length.
    std::size_t out = (m_style ? *m_style : TesselStyle::defaultStyle()).length() + 18;
    for (const auto& record : m_reserved) {
        out += 3 + record.length();
    }
    for (const auto& element : m_elements) {
        out += 3 + element.length();
    }
    return out;
}

std::optional<Bytes> TesselMessage::encode() const {
    TesselWriter out(std::max<std::size_t>(256, length()));
    out.raw(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>("MSG"), 3));
    // This byte and the following four are written as zero, and decodeFrom() skips them unread.
    out.u8(0);
    out.u32(0);
    // The format has room for the low 32 bits of the timestamp alone.
    out.u32(static_cast<std::uint32_t>(m_timestamp));
    out.u32(m_mid);

    const TesselStyle& style = m_style ? *m_style : TesselStyle::defaultStyle();
    out.u32(style.color);
    out.u8(style.fontSize);
    out.u8(style.effect);
    out.u8(style.charset);
    out.u8(style.pitchAndFamily);
    const Bytes fontName = utf16leBytes(style.fontName);
    out.u16(fontName.size());
    out.raw(fontName);

    // The block's size stands before its records, so it is summed up first.
    std::size_t reservedLength = 0;
    for (const auto& record : m_reserved) {
        reservedLength += 3 + record.length();
    }
    out.u16(reservedLength);
    for (const auto& record : m_reserved) {
        out.u8(static_cast<std::uint32_t>(record.typeId()));
        out.u16(record.length());
        if (record.typeValue()) {
            out.raw(*record.typeValue());
        }
    }

    for (const auto& element : m_elements) {
        out.u8(element.type());
        // The length is announced before the attributes exist, which is why length() must match
        // the encodeAttrs() call below.
        out.u16(element.length());
        if (const auto* text = element.text()) {
            encodeAttrs(*text, out);
        } else if (const auto* face = element.face()) {
            encodeAttrs(*face, out);
        } else {
            encodeAttrs(*element.image(), out);
        }
    }
    // One test covers all u16 lengths written above; a single length over 65535 makes the entire
    // message fail.
    if (out.overflowed()) {
        return std::nullopt;
    }
    return out.take();
}

std::optional<Bytes> TesselMessage::encodeWithLength(int width) const {
    if (width < 1 || width > 4) {
        return std::nullopt;
    }
    auto body = encode();
    if (!body) {
        return std::nullopt;
    }
    const std::uint64_t size = body->size();
    // The size must fit the prefix: 300 bytes with width 1 leaves 1 after the shift and gives
    // none.
    if (width < 4 && size >> (8 * width) != 0) {
        return std::nullopt;
    }
    Bytes out;
    out.reserve(static_cast<std::size_t>(width) + body->size());
    // The prefix is big-endian, unlike the numbers in the body, and does not count itself. A body
    // of 300 bytes with width 2 starts with 01 2C.
    for (int shift = 8 * (width - 1); shift >= 0; shift -= 8) {
        out.push_back(static_cast<std::uint8_t>(size >> shift));
    }
    out.insert(out.end(), body->begin(), body->end());
    return out;
}

// Gives 0 on success, -2 when the first three bytes are not the expected mark and -1 for cut or
// malformed input. Fields are stored as they are read, so a failure leaves the message partly
// filled. Records and elements are appended to those already present, so a fresh message should be
// used.
int TesselMessage::decodeFrom(std::span<const std::uint8_t> bytes, std::int64_t totalLength) {
    TesselReader in(bytes);
    const auto magic = in.bytes(3);
    if (magic.size() < 3) {
        return -1;
    }
    if (magic[0] != 'M' || magic[1] != 'S' || magic[2] != 'G') {
        return -2;
    }
    in.skip(1);
    in.skip(4);
    const auto timestamp = in.number(4);
    if (!timestamp) {
        return -1;
    }
    m_timestamp = *timestamp;
    const auto mid = in.number(4);
    if (!mid) {
        return -1;
    }
    m_mid = *mid;

    const std::size_t styleStart = in.position();
    TesselStyle style;
    // A style cut short is no error: its missing fields become zero.
    style.color = in.number(4).value_or(0);
    style.fontSize = static_cast<std::uint8_t>(in.number(1).value_or(0));
    style.effect = static_cast<std::uint8_t>(in.number(1).value_or(0));
    style.charset = static_cast<std::uint8_t>(in.number(1).value_or(0));
    style.pitchAndFamily = static_cast<std::uint8_t>(in.number(1).value_or(0));
    style.fontName = readUtf16String(in);
    m_style = std::move(style);
    // The style's size depends on its font name, so it is measured from the reader's position and
    // later taken off the total.
    const std::size_t styleTaken = in.position() - styleStart;

    // A block length of 1 to 3 holds no record and is not skipped: those bytes are read as
    // elements, as senders expect.
    const std::size_t reservedStart = in.position();
    const auto blockLength = in.number(2);
    // A missing length becomes -1, which keeps the loop from starting.
    std::int64_t remaining = blockLength ? static_cast<std::int64_t>(*blockLength) : -1;
    while (remaining > 3) {
        const auto type = in.number(1);
        const auto valueLength = in.number(2);
        const auto value = valueLength ? in.bytes(*valueLength) : std::span<const std::uint8_t>();
        // A record with an empty value counts as malformed, as does one whose header is cut.
        if (!type || value.empty()) {
            return -1;
        }
        remaining -= 3 + static_cast<std::int64_t>(*valueLength);
        core::TLV record(*type, Bytes(value.begin(), value.end()));
        // A readable client type goes into m_clientType and is not kept as a record, so encoding
        // the message again does not write it unless the record is added anew. A type-0 record
        // that does not parse is kept like the others.
        if (*type == 0) {
            const std::int32_t clientType = parseClientType(record);
            if (clientType != -1) {
                m_clientType = clientType;
                continue;
            }
        }
        m_reserved.push_back(std::move(record));
    }
    const std::size_t reservedTaken = in.position() - reservedStart;

    // What is left for elements comes from the announced total, not from the bytes received: 16
    // header bytes, the style and the reserved block are subtracted.
    std::int64_t elementBytes =
        totalLength - 16 - static_cast<std::int64_t>(styleTaken) - static_cast<std::int64_t>(reservedTaken);
    // A message without elements is valid and ends here.
    if (in.available() < 4 || elementBytes < 1) {
        return 0;
    }
    for (;;) {
        const std::size_t elementStart = in.position();
        auto element = elementFromStream(in);
        // Elements decoded before the bad one remain in the message even though the call reports
        // -1.
        if (!element) {
            return -1;
        }
        m_elements.push_back(std::move(*element));
        // A trailing piece under 4 bytes is no element.
        if (in.available() < 4) {
            return 0;
        }
        // The bytes really consumed are subtracted, so the loop stops once the announced total is
        // used up, even if more input follows.
        elementBytes -= static_cast<std::int64_t>(in.position() - elementStart);
        if (elementBytes < 1) {
            return 0;
        }
    }
}

// Joins the elements in order, with faces in brackets, so a text "hi" and a face named 微笑 give
// "hi[微笑]". Pictures add nothing.
std::string TesselMessage::description() const {
    std::string out;
    for (const auto& element : m_elements) {
        if (const auto* text = element.text()) {
            out += text->description();
        } else if (const auto* face = element.face()) {
            out += face->description();
        }
    }
    return out;
}

}  // namespace room
