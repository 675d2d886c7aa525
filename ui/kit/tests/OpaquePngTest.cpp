// The opaque PNG reader over files that an independent script writes, and the rewrite checked by
// the same script: struct and zlib only, no image library.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "kit/OpaquePng.h"
#include "testsupport/TempDir.h"

namespace uitest::png {
namespace {

// Drives the PNG reader and the rewrite with fixtures that a Python script writes into the test's
// folder, then compares pixels, return codes and file bytes. SetUp runs before each test, so each
// starts from newly written files even though the rewrite test changes rgba.png on disk. Reading
// is checked in memory against the numbers the script packed, while the rewritten file goes
// through a second script that undoes the row filters and prints the samples.
const char* const kMakeFixtures = R"(
import struct, sys, zlib, os
def chunk(t, d):
    return struct.pack('>I', len(d)) + t + d + struct.pack('>I', zlib.crc32(t + d) & 0xffffffff)
def png(w, h, depth, ctype, raw, extra=b''):
    ihdr = struct.pack('>IIBBBBB', w, h, depth, ctype, 0, 0, 0)
    return b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', ihdr) + extra + chunk(b'IDAT', zlib.compress(raw)) + chunk(b'IEND', b'')
d = sys.argv[1]
files = {
  'rgba.png': png(2, 1, 8, 6, b'\x00' + bytes([10,20,30,40, 50,60,70,0])),
  'rgb.png': png(1, 2, 8, 2, b'\x00' + bytes([1,2,3]) + b'\x00' + bytes([4,5,6])),
  'palette_trns.png': png(2, 1, 8, 3, b'\x00' + bytes([0, 1]),
                          chunk(b'PLTE', bytes([255,0,0, 0,0,255])) + chunk(b'tRNS', bytes([0]))),
  'rgba16.png': png(1, 1, 16, 6, b'\x00' + struct.pack('>HHHH', 0xABCD, 0x1234, 0xFF00, 0x0001)),
  'grey.png': png(1, 1, 8, 0, b'\x00\x80'),
  'greyalpha.png': png(1, 1, 8, 4, b'\x00\x80\xff'),
  'cut.png': png(4, 4, 8, 2, b'\x00' + bytes(12))[:60],
  'photo.jpg': bytes([0xFF,0xD8,0xFF,0xE0,0,16]) + b'JFIF\x00' + bytes(40) + bytes([0xFF,0xD9]),
}
for name, data in files.items():
    open(os.path.join(d, name), 'wb').write(data)
)";

// Prints the colour type, depth and the pixels of a rewritten file.
const char* const kReadBack = R"(
import struct, sys, zlib
b = open(sys.argv[1], 'rb').read()
assert b[:8] == b'\x89PNG\r\n\x1a\n'
pos, idat, ihdr = 8, b'', None
while pos < len(b):
    n = struct.unpack('>I', b[pos:pos+4])[0]; t = b[pos+4:pos+8]; d = b[pos+8:pos+8+n]; pos += 12 + n
    if t == b'IHDR': ihdr = struct.unpack('>IIBBBBB', d)
    if t == b'IDAT': idat += d
w, h, depth, ctype = ihdr[0], ihdr[1], ihdr[2], ihdr[3]
raw = zlib.decompress(idat); bpp = 3; stride = w * bpp; prev = bytearray(stride); px = []
for y in range(h):
    f = raw[y*(stride+1)]; row = bytearray(raw[y*(stride+1)+1:(y+1)*(stride+1)])
    for i in range(stride):
        a = row[i-bpp] if i >= bpp else 0; up = prev[i]; c = prev[i-bpp] if i >= bpp else 0
        if f == 1: row[i] = (row[i] + a) & 255
        elif f == 2: row[i] = (row[i] + up) & 255
        elif f == 3: row[i] = (row[i] + (a + up) // 2) & 255
        elif f == 4:
            p = a + up - c; pa, pb, pc = abs(p-a), abs(p-up), abs(p-c)
            row[i] = (row[i] + (a if pa <= pb and pa <= pc else up if pb <= pc else c)) & 255
    px += list(row); prev = row
print(ctype, depth, ' '.join(map(str, px)))
)";

// Stream buffer iterators read raw bytes and skip no whitespace, which formatted reading would. A
// file that cannot be opened gives an empty vector and no error.
std::vector<std::uint8_t> bytesOf(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class OpaquePng : public ::testing::Test {
protected:
    // The folder given as the script's argument arrives there as sys.argv[1]. A failed assertion
    // here makes gtest skip the test body, so no test goes on without its files.
    void SetUp() override {
        ASSERT_TRUE(testsupport::runPython(dir.path(), kMakeFixtures, {dir.path().string()}));
    }
    std::filesystem::path file(const char* name) const { return dir.path() / name; }
    testsupport::TempDir dir;
};

TEST_F(OpaquePng, ReadsColourPicturesOpaque) {
    struct Row {
        const char* file;
        std::uint32_t width;
        std::uint32_t height;
        // The depth of the source file, not of the pixels handed back: rgba16.png reports 16
        // though its record holds one byte per sample.
        std::int32_t depth;
        // Four bytes a pixel, the last 255 whatever the file says. The colours are neither
        // premultiplied nor blended: 10,20,30 with alpha 40 stays 10,20,30. The palette's first
        // entry has alpha 0 in tRNS and still comes out as full red. Sixteen-bit samples keep
        // their high byte, so 0xABCD becomes 0xAB.
        std::vector<std::uint8_t> pixels;
    } rows[] = {
        {"rgba.png", 2, 1, 8, {10, 20, 30, 255, 50, 60, 70, 255}},
        {"rgb.png", 1, 2, 8, {1, 2, 3, 255, 4, 5, 6, 255}},
        {"palette_trns.png", 2, 1, 8, {255, 0, 0, 255, 0, 0, 255, 255}},
        {"rgba16.png", 1, 1, 16, {0xAB, 0x12, 0xFF, 255}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.file);
        kit::PngPixelData record;
        // Asserted, as the fields below mean something only after a result of 0.
        ASSERT_EQ(kit::readPngNoneAlpha(file(row.file), record), 0);
        EXPECT_EQ(record.width, row.width);
        EXPECT_EQ(record.height, row.height);
        EXPECT_EQ(record.bitDepth, row.depth);
        EXPECT_EQ(record.converted, 1);
        EXPECT_EQ(record.pixels, row.pixels);
    }
}

TEST_F(OpaquePng, RefusesWhatItCannotRead) {
    struct Row {
        const char* file;
        // 1 stands for a file that is there but not accepted, -1 for one that does not exist. The
        // two grey files are valid PNGs, refused for their colour type. For cut.png the header
        // promises 4 rows of 13 bytes, 52 in all, but the script packs one row of 13 and then cuts
        // the file at 60 bytes.
        int result;
    } rows[] = {{"grey.png", 1}, {"greyalpha.png", 1}, {"photo.jpg", 1}, {"cut.png", 1}, {"missing.png", -1}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.file);
        // A new record for each row, so the flag checked below cannot be left over from an earlier
        // file.
        kit::PngPixelData record;
        EXPECT_EQ(kit::readPngNoneAlpha(file(row.file), record), row.result);
        EXPECT_EQ(record.converted, 0);
    }
    // Half of the eight-byte PNG signature: input shorter than the signature must be refused by
    // its length, with the same 1 as other bad content.
    const std::vector<std::uint8_t> tiny{0x89, 'P', 'N', 'G'};
    kit::PngPixelData record;
    EXPECT_EQ(kit::readPngNoneAlphaFromBytes(tiny, record), 1);
}

TEST_F(OpaquePng, RewritesTheFileAsOpaqueRgb) {
    const auto image = kit::getImageNoneAlphaFromFile(file("rgba.png"));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, 2U);
    EXPECT_EQ(image->pixels, (std::vector<std::uint8_t>{10, 20, 30, 255, 50, 60, 70, 255}));
    // The call above has replaced the file by now, so the script reads the rewritten one. It takes
    // three bytes a pixel when undoing the filters, which fits only a picture without alpha.
    const auto written = testsupport::runPython(dir.path(), kReadBack, {file("rgba.png").string()});
    ASSERT_TRUE(written);
    // Colour type 2 is RGB at depth 8, so two pixels print as six samples, with the alpha bytes
    // gone from the file though the image in memory keeps them as 255.
    EXPECT_EQ(*written, "2 8 10 20 30 50 60 70\n");

    for (const char* untouched : {"photo.jpg", "grey.png"}) {
        SCOPED_TRACE(untouched);
        // Read before the call, so that a refused file is compared byte for byte with what it was.
        const auto before = bytesOf(file(untouched));
        EXPECT_FALSE(kit::getImageNoneAlphaFromFile(file(untouched)));
        EXPECT_EQ(bytesOf(file(untouched)), before);
    }
    EXPECT_FALSE(kit::getImageNoneAlphaFromFile(file("missing.png")));
    // A failed rewrite must not leave a new file at a path that had none.
    EXPECT_FALSE(std::filesystem::exists(file("missing.png")));
}

}  // namespace
}  // namespace uitest::png
