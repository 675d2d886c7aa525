// PNG reading and writing. The pictures read here were written by hand with python3's struct and
// zlib (tests/data/make_png_fixtures.py); what the writer makes is decoded by an independent
// python3 reader.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/Png.h"
#include "testsupport/Hex.h"
#include "testsupport/TempDir.h"

namespace platform::pngtest {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testsupport::fromHex;
using testsupport::toHex;

// RGB 2 x 2; the second row uses the "sub" filter.
const char* const kRgb2x2 =
    "89 50 4E 47 0D 0A 1A 0A 00 00 00 0D 49 48 44 52 00 00 00 02 00 00 00 02 08 02 00 00 00 FD D4 9A 73 "
    "00 00 00 15 49 44 41 54 78 DA 63 F8 CF C0 C0 F0 9F 81 11 48 30 32 32 02 00 1A 01 03 02 9D 1D B5 8A "
    "00 00 00 00 49 45 4E 44 AE 42 60 82";
// 100000 x 100000 RGB with one row of data.
const char* const kHuge =
    "89 50 4E 47 0D 0A 1A 0A 00 00 00 0D 49 48 44 52 00 01 86 A0 00 01 86 A0 08 02 00 00 00 27 30 9C 9F "
    "00 00 00 0C 49 44 41 54 78 DA 63 60 60 60 00 00 00 04 00 01 C8 EA EB F9 00 00 00 00 49 45 4E 44 AE "
    "42 60 82";

// The pixels are listed row by row from the top with no padding, so a row needs width x height x
// bytesPerPixel bytes: 2 x 2 x 3 = 12 for the first.
struct DecodeRow {
    const char* name;
    const char* png;
    std::uint32_t width;
    std::uint32_t height;
    std::uint32_t bytesPerPixel;
    const char* pixels;
};

// Grey is expected as three equal channels, and alpha or palette transparency makes it four bytes
// a pixel. A 1-bit sample spreads to 00 or FF, and a palette entry without a transparency value
// gets FF. In the first row, the sub filter stores the last pixel, 01 01 00, as its difference
// from 00 00 FF modulo 256, which is 01 01 01; the reader must wrap FF + 01 back to 00. In the
// interlaced row, the pixel at x = 1, y = 2 is 10 * 2 + 1 = 21, hex 15, and it must land in eighth
// place although Adam7 stores it in another order.
const DecodeRow kDecodeRows[] = {
    {"rgb_with_sub_filter", kRgb2x2, 2, 2, 3, "FF 00 00 00 FF 00 00 00 FF 01 01 00"},
    {"rgba",
     "89 50 4E 47 0D 0A 1A 0A 00 00 00 0D 49 48 44 52 00 00 00 02 00 00 00 01 08 06 00 00 00 F4 22 "
     "7F 8A 00 00 00 11 49 44 41 54 78 DA 63 E0 12 91 D3 30 B2 71 FB 0F 00 05 68 02 18 D3 82 6B 2E 00 "
     "00 00 00 49 45 4E 44 AE 42 60 82",
     2, 1, 4, "0A 14 1E 28 32 3C 46 FF"},
    // 2-bit palette of red, green, blue; transparency 0 for red, 128 for green, none for blue.
    {"palette_with_transparency",
     "89 50 4E 47 0D 0A 1A 0A 00 00 00 0D 49 48 44 52 00 00 00 03 00 00 00 01 02 03 00 00 00 66 8E FC 27 00 "
     "00 00 09 50 4C 54 45 FF 00 00 00 FF 00 00 00 FF 2D 4A CD 8A 00 00 00 02 74 52 4E 53 00 80 9B 2B 4E 18 "
     "00 00 00 0A 49 44 41 54 78 DA 63 90 00 00 00 1A 00 19 80 00 8E BB 00 00 00 00 49 45 4E 44 AE 42 60 82",
     3, 1, 4, "FF 00 00 00 00 FF 00 80 00 00 FF FF"},
    {"rgb_16_bit_keeps_high_bytes",
     "89 50 4E 47 0D 0A 1A 0A 00 00 00 0D 49 48 44 52 00 00 00 01 00 00 00 02 10 02 00 00 00 46 73 FD 33 00 "
     "00 00 16 49 44 41 54 78 DA 63 10 32 59 7D F6 3F 03 03 C3 FF 06 C6 FA 7A 00 24 35 05 3C 42 8E 73 F1 00 "
     "00 00 00 49 45 4E 44 AE 42 60 82",
     1, 2, 3, "12 AB FF 00 80 7F"},
    {"grey_1_bit",
     "89 50 4E 47 0D 0A 1A 0A 00 00 00 0D 49 48 44 52 00 00 00 03 00 00 00 01 01 00 00 00 00 33 "
     "9B 29 19 00 00 00 0A 49 44 41 54 78 DA 63 58 00 00 00 A2 00 A1 71 05 CB 41 00 00 00 00 49 "
     "45 4E 44 AE 42 60 82",
     3, 1, 3, "FF FF FF 00 00 00 FF FF FF"},
    {"grey_alpha_16_bit",
     "89 50 4E 47 0D 0A 1A 0A 00 00 00 0D 49 48 44 52 00 00 00 01 00 00 00 01 10 04 00 00 00 E5 8C D0 41 00 "
     "00 00 0D 49 44 41 54 78 DA 63 E8 98 E9 22 08 00 04 89 01 77 16 D7 97 10 00 00 00 00 49 45 4E 44 AE 42 "
     "60 82",
     1, 1, 4, "88 88 88 44"},
    // Grey 3 x 3, Adam7; the pixel at (x, y) is 10 * y + x.
    {"interlaced_grey",
     "89 50 4E 47 0D 0A 1A 0A 00 00 00 0D 49 48 44 52 00 00 00 03 00 00 00 03 08 00 00 00 01 04 44 DA F5 00 "
     "00 00 17 49 44 41 54 78 DA 63 60 60 60 62 10 11 63 60 64 10 65 E0 E2 E6 01 00 02 65 00 64 DC 38 9C AA "
     "00 00 00 00 49 45 4E 44 AE 42 60 82",
     3, 3, 3, "00 00 00 01 01 01 02 02 02 0A 0A 0A 0B 0B 0B 0C 0C 0C 14 14 14 15 15 15 16 16 16"},
};

TEST(PngRead, DecodesEachColourTypeToEightBitRgbOrRgba) {
    for (const auto& row : kDecodeRows) {
        // Names the row in a failure message. A failed ASSERT leaves the whole test, so the rows
        // after it do not run.
        SCOPED_TRACE(row.name);
        auto image = readPng(fromHex(row.png));
        ASSERT_TRUE(image.ok()) << describe(image.error());
        EXPECT_EQ(image.value().width, row.width);
        EXPECT_EQ(image.value().height, row.height);
        EXPECT_EQ(image.value().bytesPerPixel(), row.bytesPerPixel);
        // Both sides go through the same hex form, so the spacing used in the table does not
        // matter.
        EXPECT_EQ(toHex(image.value().pixels), testsupport::normalisedHex(row.pixels));
    }
}

// Works on its own copy, so the caller's picture stays whole for the next row. The size must not
// exceed the current one, or resize would add zeros instead of cutting.
Bytes cut(Bytes bytes, std::size_t size) {
    bytes.resize(size);
    return bytes;
}
// Changes one bit of a copy. The position must lie inside the bytes, as it is not checked.
Bytes flipped(Bytes bytes, std::size_t at) {
    bytes[at] ^= 0x01;
    return bytes;
}

TEST(PngRead, RefusesWhatIsNotAWholePicture) {
    const Bytes rgb = fromHex(kRgb2x2);
    const Bytes zeroWidth = fromHex(
        "89 50 4E 47 0D 0A 1A 0A 00 00 00 0D 49 48 44 52 00 00 00 00 00 00 00 01 08 02 00 00 00 7F B5 38 E0 "
        "00 00 "
        "00 09 49 44 41 54 78 DA 63 00 00 00 01 00 01 B1 0D B6 93 00 00 00 00 49 45 4E 44 AE 42 60 82");
    struct Row {
        const char* name;
        Bytes bytes;
        // Largest width, largest height and largest number of pixel bytes, in that order; empty
        // braces take the defaults.
        PngLimits limits;
        PngError error;
    };
    // The offsets follow from the layout of kRgb2x2, which has 78 bytes: the signature at 0 to 7,
    // the header chunk at 8 to 32 with its checksum at 29 to 32, the pixel chunk at 33 to 65 with
    // its data at 41 to 61, and the end chunk in the last 12. Flipping byte 30 therefore alters
    // the header's checksum itself, while flipping byte 50 alters the data and leaves the checksum
    // as it was. Another fixture would need new offsets.
    const Row rows[] = {
        {"empty", {}, {}, PngError::NotPng},
        {"signature_only_in_part", cut(rgb, 7), {}, PngError::NotPng},
        {"other_format", fromHex("FF D8 FF E0 00 10 4A 46 49 46 00 01"), {}, PngError::NotPng},
        {"signature_alone", cut(rgb, 8), {}, PngError::Damaged},
        {"cut_inside_the_pixels", cut(rgb, 50), {}, PngError::Damaged},
        {"cut_before_the_end_chunk", cut(rgb, rgb.size() - 12), {}, PngError::Damaged},
        {"header_checksum_wrong", flipped(rgb, 30), {}, PngError::Damaged},
        {"pixel_checksum_wrong", flipped(rgb, 50), {}, PngError::Damaged},
        {"zero_width", zeroWidth, {}, PngError::Damaged},
        {"huge_by_default_limits", fromHex(kHuge), {}, PngError::TooLarge},
        {"wider_than_limit", rgb, {1, 16, 1 << 20}, PngError::TooLarge},
        {"taller_than_limit", rgb, {16, 1, 1 << 20}, PngError::TooLarge},
        {"pixel_bytes_over_limit", rgb, {16, 16, 15}, PngError::TooLarge},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The huge picture also has far too little data, so its row expects the size limit to be
        // reported ahead of the damage.
        auto image = readPng(row.bytes, row.limits);
        ASSERT_FALSE(image.ok());
        EXPECT_EQ(image.error(), row.error) << describe(image.error());
    }
    // The pixel ceiling counts four bytes a pixel whatever the colour type: 2 x 2 fits in 16.
    EXPECT_TRUE(readPng(rgb, {16, 16, 16}).ok());
    // Bytes after the end chunk are not read.
    Bytes tail = rgb;
    tail.push_back(0x00);
    EXPECT_TRUE(readPng(tail).ok());
}

// Reads a PNG without any image library: chunks with their checksums, the zlib stream, the five
// row filters. Prints "width height depth colour-type interlace" and the pixels as hex.
const char* const kIndependentReader = R"PY(
import struct, sys, zlib
data = open(sys.argv[1], 'rb').read()
assert data[:8] == b'\x89PNG\r\n\x1a\n'
pos, idat, header = 8, b'', None
while pos < len(data):
    n, kind = struct.unpack('>I4s', data[pos:pos + 8])
    body = data[pos + 8:pos + 8 + n]
    assert struct.unpack('>I', data[pos + 8 + n:pos + 12 + n])[0] == zlib.crc32(kind + body) & 0xffffffff
    if kind == b'IHDR': header = struct.unpack('>IIBBBBB', body)
    if kind == b'IDAT': idat += body
    pos += 12 + n
    if kind == b'IEND': break
w, h, depth, ctype, _, _, interlace = header
bpp = {2: 3, 6: 4}[ctype]
raw, stride, prev, out = zlib.decompress(idat), w * bpp, bytearray(w * bpp), bytearray()
for y in range(h):
    f = raw[y * (stride + 1)]
    line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
    for i in range(stride):
        a = line[i - bpp] if i >= bpp else 0
        b = prev[i]
        c = prev[i - bpp] if i >= bpp else 0
        if f == 1: line[i] = (line[i] + a) & 255
        elif f == 2: line[i] = (line[i] + b) & 255
        elif f == 3: line[i] = (line[i] + (a + b) // 2) & 255
        elif f == 4:
            p = a + b - c
            pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
            line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
    out += line
    prev = line
print(w, h, depth, ctype, interlace)
print(' '.join('%02X' % x for x in out))
)PY";

// Fills the picture with a repeatable pattern. The step between bytes is 7, or 8 at every fifth,
// and values wrap at 256: byte 35 is 245 + 7 = 252 and byte 36 is 252 + 7 = 259, stored as 3. A
// bytesPerPixel other than 4 gives RGB.
Image gradient(std::uint32_t width, std::uint32_t height, std::uint32_t bytesPerPixel) {
    Image image = bytesPerPixel == 4 ? Image::rgba(width, height) : Image::rgb(width, height);
    for (std::size_t i = 0; i < image.pixels.size(); ++i) {
        image.pixels[i] = static_cast<std::uint8_t>(i * 7 + i / 5);
    }
    return image;
}

TEST(PngWrite, AnIndependentReaderGetsTheSamePixels) {
    testsupport::TempDir dir;
    struct Row {
        const char* name;
        Image image;
        const char* header;
    };
    // The header text is what the script prints first. Colour type 2 goes with three bytes a pixel
    // and 6 with four, at depth 8 and without interlacing. The width of 300 does not fit in one
    // byte, and its rows are 1200 bytes long.
    const Row rows[] = {
        {"rgb", gradient(5, 3, 3), "5 3 8 2 0"},
        {"rgba", gradient(4, 6, 4), "4 6 8 6 0"},
        {"one_pixel", gradient(1, 1, 3), "1 1 8 2 0"},
        {"wide_row", gradient(300, 2, 4), "300 2 8 6 0"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto path = dir.path() / (std::string(row.name) + ".png");
        ASSERT_TRUE(writePngFile(path, row.image).ok());
        auto printed = testsupport::runPython(dir.path(), kIndependentReader, {path.string()});
        ASSERT_TRUE(printed.has_value());
        // The script prints two lines, so both newlines belong to the expected text, and toHex has
        // to match its form: capital pairs with single spaces.
        EXPECT_EQ(*printed, std::string(row.header) + "\n" + toHex(row.image.pixels) + "\n");

        // The same file also goes through the reader here, which must agree on the layout as well
        // as on the bytes.
        auto back = readPngFile(path);
        ASSERT_TRUE(back.ok());
        EXPECT_EQ(back.value().layout, row.image.layout);
        EXPECT_EQ(back.value().pixels, row.image.pixels);
    }
}

TEST(PngWrite, RefusesAPictureThatIsNotWhole) {
    Image unknownLayout = Image::rgb(2, 2);
    // The pixels are still the right number for 2 x 2 RGB, so the layout value is the only thing
    // wrong.
    unknownLayout.layout = static_cast<PixelLayout>(9);
    Image shortPixels = Image::rgba(2, 2);
    // Leaves 15 of the 16 bytes that 2 x 2 RGBA needs; the next picture has 13 where RGB needs 12.
    // The count must match exactly, not just be large enough.
    shortPixels.pixels.pop_back();
    Image extraPixels = Image::rgb(2, 2);
    extraPixels.pixels.push_back(0);
    struct Row {
        const char* name;
        Image image;
    };
    // A picture with a side of 0 needs 0 bytes, so an empty pixel list has the right length for
    // it. That is why the sides have to be refused on their own account.
    const Row rows[] = {
        {"unknown_layout", unknownLayout},
        // Written as it lies it would come back with red and blue swapped.
        {"blue_first", Image::bgrx(2, 2)},
        {"pixels_missing", shortPixels},
        {"pixels_left_over", extraPixels},
        {"no_width", Image::rgb(0, 4)},
        {"no_height", Image::rgba(4, 0)},
        {"empty", Image{}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto bytes = writePng(row.image);
        ASSERT_FALSE(bytes.ok());
        EXPECT_EQ(bytes.error(), PngError::BadImage);
    }
}

TEST(PngFile, MissingOrUnwritablePlacesAreStorageErrors) {
    testsupport::TempDir dir;
    auto missing = readPngFile(dir.path() / "none.png");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(), PngError::Storage);

    // The folder is never created, and the writer is expected to fail instead of making it. The
    // picture itself is whole, so the error can only come from the file.
    auto unwritable = writePngFile(dir.path() / "no-folder" / "a.png", Image::rgb(1, 1));
    ASSERT_FALSE(unwritable.ok());
    EXPECT_EQ(unwritable.error(), PngError::Storage);
}

}  // namespace
}  // namespace platform::pngtest
