/*
 * Checks a set of independent helpers: image URLs, compression, address and text conversion, hex,
 * line counting, the picture upload form, device names and the per-user store. Where a format is a
 * public one, a short Python script run in a temporary directory writes or reads the same data, so
 * the helpers are compared with another implementation and not just with themselves. Files carry
 * the bytes between the two sides. Uploads run through a real HTTP client against a local server
 * that records what arrived, while a hand-driven loop moves the transfer along.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "core/RoomModels.h"
#include "core/TextUtil.h"
#include "core/UserHeadUploader.h"
#include "core/Utilities.h"
#include "peers/HttpPeer.h"
#include "platform/Files.h"
#include "platform/HomeFiles.h"
#include "platform/ManualLoop.h"
#include "platform/Net.h"
#include "testsupport/TempDir.h"

using namespace core;
using testsupport::TempDir;

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes bytesOf(std::string_view text) {
    return Bytes(text.begin(), text.end());
}
std::string textOf(const Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

Bytes readBytes(const std::filesystem::path& file) {
    return platform::readFile(file, platform::homefile::kRoomListCache).value();
}
// ASSERT_TRUE needs a function returning void, and on failure it leaves only this helper. The
// calling test goes on and fails at its own later checks.
void writeBytes(const std::filesystem::path& file, const Bytes& bytes) {
    ASSERT_TRUE(platform::writeFileAtomically(file, bytes).ok());
}

// An id or key must stay a single path segment whatever it contains, so slashes, question marks,
// number signs and spaces are percent-encoded. Dots normally stay as they are, but a text that is
// just two dots would mean the parent directory, so it becomes %2E%2E. In the longer row the
// encoded slashes already prevent that, and its dots are left alone. Room ids are unsigned and
// appear twice in the path.
TEST(UrlConfig, BuildsImageUrlsWithEveryOutsideTextAsOnePathSegment) {
    // Scheme and port are left at their defaults here, which the feedback URL shows as http and
    // 443. The last row gives both explicitly.
    const UrlConfig urls(UrlHosts{"img.test", "pic.test", "img2.test", "fb.test"});
    const struct {
        std::string built;
        std::string expected;
    } rows[] = {
        {urls.getRoomHeadURL(2048, 100), "http://img.test/nntalk_room/2048/2048/100"},
        {urls.getRoomHeadURL(4294967295u, -1), "http://img.test/nntalk_room/4294967295/4294967295/-1"},
        {urls.getUserHeadURL("abc123", 80), "http://img.test/nntalk_user3/abc123/80"},
        {urls.getUserHeadURL("../../admin?x=1#", 80),
         "http://img.test/nntalk_user3/..%2F..%2Fadmin%3Fx%3D1%23/80"},
        {urls.getUserHeadURL("..", 80), "http://img.test/nntalk_user3/%2E%2E/80"},
        {urls.getPersonShowURL("u 1", 640), "http://img.test/nntalk_user/u%201/640"},
        {urls.getChatPicURL("k/ey@evil.test"), "http://pic.test/k%2Fey%40evil.test"},
        {urls.getGiftURL("rose.png"), "http://img2.test/images/rvtalk/rose.png"},
        {urls.getGiftURL("\xe8\x8a\xb1"), "http://img2.test/images/rvtalk/%E8%8A%B1"},
        {urls.getRecommendLogoURL(7), "http://img2.test/images/rvtalk/oss/rvx/room/7.jpg"},
        {urls.getFeedbackURL(), "http://fb.test:443/"},
        {UrlConfig(UrlHosts{"i", "p", "i2", "127.0.0.1", "https", 8443}).getFeedbackURL(),
         "https://127.0.0.1:8443/"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(row.built, row.expected);
    }
}

TEST(ZipUtil, UnzipsZlibAndGzipStreamsOfPythonAndRefusesDamage) {
    TempDir dir;
    // The script writes the same 256 * 40 = 10240 bytes plain, as zlib and as gzip. It prints
    // nothing, so any output means that it went wrong.
    const auto out = testsupport::runPython(dir.path(),
                                            "import gzip, sys, zlib\n"
                                            "data = bytes(range(256)) * 40\n"
                                            "open(sys.argv[1] + '/plain', 'wb').write(data)\n"
                                            "open(sys.argv[1] + '/z', 'wb').write(zlib.compress(data))\n"
                                            "open(sys.argv[1] + '/gz', 'wb').write(gzip.compress(data))\n",
                                            {dir.path().string()});
    ASSERT_EQ(out, "");
    const Bytes plain = readBytes(dir.path() / "plain");
    const Bytes zlibStream = readBytes(dir.path() / "z");
    const Bytes gzipStream = readBytes(dir.path() / "gz");
    // One function takes both formats without being told which, so the caller need not know how
    // the data was wrapped.
    EXPECT_EQ(ZipUtil::unzip(zlibStream), plain);
    EXPECT_EQ(ZipUtil::unzip(gzipStream), plain);
    // The second argument is an upper limit for the unpacked size. Exactly 10240 passes, and one
    // less makes the whole result fail instead of cutting it short.
    EXPECT_EQ(ZipUtil::unzip(gzipStream, plain.size()), plain);
    // More than the reply announced: refused rather than trusted.
    EXPECT_FALSE(ZipUtil::unzip(gzipStream, plain.size() - 1).has_value());
    // The zlib checksum at the end is 4 bytes long, so cutting 5 also removes part of the
    // compressed data. Incomplete input gives no result, not the part that could be unpacked.
    EXPECT_FALSE(ZipUtil::unzip(Bytes(zlibStream.begin(), zlibStream.end() - 5)).has_value());
    EXPECT_FALSE(ZipUtil::unzip(Bytes(gzipStream.begin(), gzipStream.begin() + 30)).has_value());
    EXPECT_FALSE(ZipUtil::unzip(bytesOf("not compressed")).has_value());
    // Empty input is a success with empty output, distinct from the missing value that damage
    // gives.
    EXPECT_EQ(ZipUtil::unzip(Bytes{}), Bytes{});
}

TEST(ZipUtil, ZipGivesGzipStreamsThatPythonReads) {
    TempDir dir;
    // Nothing in gives nothing out, not a gzip stream with an empty content. This matches unzip,
    // which turns empty input back into empty output.
    EXPECT_EQ(ZipUtil::zip(Bytes{}), Bytes{});
    // One text too short to gain from packing and one of 5003 bytes that packs very well.
    for (const std::string& plain : {std::string("x"), std::string(5000, 'r') + "oom"}) {
        const auto packed = ZipUtil::zip(bytesOf(plain));
        ASSERT_TRUE(packed.has_value());
        writeBytes(dir.path() / "packed", *packed);
        // gzip.decompress insists on the gzip wrapper and its checksum. The round trip below could
        // not show that, since unzip accepts zlib streams too.
        EXPECT_EQ(testsupport::runPython(
                      dir.path(),
                      "import gzip, sys\n"
                      "sys.stdout.write(gzip.decompress(open(sys.argv[1], 'rb').read()).decode())\n",
                      {(dir.path() / "packed").string()}),
                  plain);
        EXPECT_EQ(ZipUtil::unzip(*packed), bytesOf(plain));
    }
}

// The first part of the address is the lowest byte of the number: 0x0401A8C0 holds C0, A8, 01, 04
// from the low end, which reads 192.168.1.4.
TEST(TextUtil, Ipv4TextsInNetworkOrder) {
    const struct {
        std::uint32_t address;
        const char* text;
    } rows[] = {
        {0x0100007Fu, "127.0.0.1"},
        {0x00000000u, "0.0.0.0"},
        {0xFEFFFFFFu, "255.255.255.254"},
        {0x0401A8C0u, "192.168.1.4"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(TextUtil::ip2Str(row.address), row.text);
        EXPECT_EQ(TextUtil::str2Ip(row.text), row.address);
    }
    for (const char* bad :
         {"", "1.2.3", "1.2.3.4.5", "256.1.1.1", "a.b.c.d", "1.2.3.4 ", "1..2.3", "1.2.3.0004"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(TextUtil::str2Ip(bad), 4294967295u);
    }
}

// The names say gb2312, but the conversion covers GB18030. The sample contains a euro sign and an
// emoji, which GB2312 cannot express, and the emoji needs the four-byte form.
TEST(TextUtil, Gb18030AgreesWithPythonsCodec) {
    TempDir dir;
    const std::string text =
        "\xe4\xb8\xad\xe6\x96\x87\xe6\x88\xbf\xe9\x97\xb4\xe2\x82\xac abc \xf0\x9f\x98\x80";
    writeBytes(dir.path() / "text", bytesOf(text));
    ASSERT_EQ(testsupport::runPython(dir.path(),
                                     "import sys\n"
                                     "text = open(sys.argv[1], 'rb').read().decode('utf-8')\n"
                                     "open(sys.argv[1] + '.gb', 'wb').write(text.encode('gb18030'))\n",
                                     {(dir.path() / "text").string()}),
              "");
    Bytes gb = readBytes(dir.path() / "text.gb");
    EXPECT_EQ(TextUtil::gb2312_to_utf8(gb), text);
    EXPECT_EQ(TextUtil::utf8_to_gb2312(text), text);
    // utf8WithGB2312String treats its input as a zero-terminated text, so the z behind the zero
    // byte must not appear in the result.
    gb.push_back(0);
    gb.push_back('z');
    EXPECT_EQ(TextUtil::utf8WithGB2312String(gb), text);
    // 81 opens a multi-byte character and 20 cannot continue one. FF in the next check occurs
    // nowhere in UTF-8. Both directions answer nothing instead of putting in a replacement
    // character.
    EXPECT_FALSE(TextUtil::gb2312_to_utf8(Bytes{0x81, 0x20}).has_value());
    EXPECT_FALSE(TextUtil::utf8_to_gb2312("\xff").has_value());
}

// Writing uses lower case, reading takes either. Digits are read in pairs and an odd one at the
// end is dropped, so 0aff1 gives 0A FF. Within a pair the value stops at the first character that
// is no hex digit: ag gives 0A, and g1 gives 00 before the lone a is dropped.
TEST(Hex, BytesToTextAndBack) {
    EXPECT_EQ(hexadecimalString(Bytes{0x0A, 0xFF}), "0aff");
    EXPECT_EQ(hexadecimalString(Bytes{}), "");
    const struct {
        const char* text;
        Bytes bytes;
    } rows[] = {
        {"0aff", {0x0A, 0xFF}}, {"0aff1", {0x0A, 0xFF}}, {"0AfF", {0x0A, 0xFF}}, {"1", {}}, {"", {}},
        {"g1a", {0x00}},        {"ag", {0x0A}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(hexToBytes(row.text), row.bytes);
    }
}

// A measurer whose text lines are 10 high and which wraps every text onto as many lines as it has
// "|"-separated pieces.
class PieceMeasurer final : public platform::TextMeasurer {
public:
    // Size and width are ignored, so the expected line counts do not depend on installed fonts. An
    // empty text has no separator and still measures one line, 10 high.
    double wrappedHeight(std::string_view text, double, double) const override {
        return 10.0 * static_cast<double>(1 + std::count(text.begin(), text.end(), '|'));
    }
    double lineHeight(std::string_view, double) const override { return 10.0; }
};

TEST(TextUtil, LinesOfAWrappedText) {
    const PieceMeasurer measurer;
    // Three pieces measure 30 high, and at 10 per line that makes 3 lines.
    EXPECT_EQ(TextUtil::linesForString("one|two|three", 15, 288, measurer), 3);
    EXPECT_EQ(TextUtil::linesForString("", 15, 288, measurer), 1);
    EXPECT_DOUBLE_EQ(TextUtil::heightForString("a|b", 15, 288, measurer), 20.0);

    RecommendRoomInfo room;
    // The room works out its line count from the measurer given along with the text. Setting an
    // empty text afterwards must replace the old 3 by 1.
    room.setBrief("first|second|third", measurer);
    EXPECT_EQ(room.lines(), 3);
    room.setBrief(std::string(), measurer);
    EXPECT_EQ(room.lines(), 1);
}

class UploadTest : public ::testing::Test {
protected:
    platform::ManualLoop loop;
    platform::StaticResolver resolver;
    // The client is built from the resolver, so the resolver has to be declared before it: members
    // are constructed in order of declaration and destroyed in reverse.
    platform::HttpClient client{resolver};
    TempDir dir;

    // Posts and waits for the end; answers the request as the server saw it.
    peers::HttpRequestRecord upload(const std::vector<NameValuePair>& fields, const Bytes& image) {
        // Each call has its own server with the default reply, so the record fetched at the end
        // can only belong to this request.
        peers::HttpPeer server([](const peers::HttpRequestRecord&) { return peers::HttpReply{}; });
        bool done = false;
        int status = 0;
        platform::HttpClient::StreamHandler handler;
        handler.onResponse = [&](int s, const platform::HttpHeaders&) { status = s; };
        handler.onData = [](Bytes) {};
        // Completion is reported with or without an error, so being done does not prove success.
        // The status, which stays 0 unless a response came, is checked for that.
        handler.onComplete = [&](std::optional<platform::NetError>) { done = true; };
        EXPECT_TRUE(uploadHeadImage(client, loop, server.url("/upload"), fields, "head.jpg", image, handler)
                        .has_value());
        // The handlers refer to local variables of this function, so it has to stay here until the
        // transfer has ended.
        EXPECT_TRUE(loop.runUntil([&] { return done; }));
        EXPECT_EQ(status, 200);
        return server.requests().at(0);
    }
};

// The image contains a zero byte and a line break followed by two dashes, which is how a part
// boundary begins. It must arrive unchanged, so the body has to be handled as counted bytes and
// not as text.
TEST_F(UploadTest, APostWithExactlyTheFormHeadersThatPythonsEmailParses) {
    const Bytes image = {0xFF, 0xD8, 0x00, '\r', '\n', '-', '-', 0xFF, 0xD9};
    const auto seen = upload({{"uin", "10001"}, {"token", "\xe4\xb8\xad"}}, image);
    EXPECT_EQ(seen.method, "POST");
    EXPECT_EQ(seen.target, "/upload");
    // The exact count matters as much as the lines: a header added by the client on its own would
    // fail here.
    ASSERT_EQ(seen.headerLines.size(), 4u);
    EXPECT_TRUE(seen.headerLines[0].starts_with("Host: 127.0.0.1:"));
    EXPECT_EQ(seen.headerLines[1], "Pragma: no-cache");
    EXPECT_EQ(seen.headerLines[2], "Content-Type: multipart/form-data; boundary=AaB03x");
    EXPECT_EQ(seen.headerLines[3], "Content-Length: " + std::to_string(seen.body.size()));

    writeBytes(dir.path() / "body", seen.body);
    writeBytes(dir.path() / "image", image);
    // The parser expects a complete message, so the script puts the content type with the boundary
    // in front of the body. The output shows the fields in the order given, then the file under
    // the name MIME with its bytes compared.
    EXPECT_EQ(testsupport::runPython(
                  dir.path(),
                  "import sys, email, email.policy\n"
                  "body = open(sys.argv[1], 'rb').read()\n"
                  "image = open(sys.argv[2], 'rb').read()\n"
                  "head = b'Content-Type: multipart/form-data; boundary=AaB03x\\r\\n\\r\\n'\n"
                  "message = email.message_from_bytes(head + body, policy=email.policy.HTTP)\n"
                  "for part in message.iter_parts():\n"
                  "    payload = part.get_payload(decode=True)\n"
                  "    print(part.get_param('name', header='content-disposition'), part.get_filename(),\n"
                  "          payload.decode() if part.get_filename() is None else payload == image)\n",
                  {(dir.path() / "body").string(), (dir.path() / "image").string()}),
              "uin None 10001\ntoken None \xe4\xb8\xad\nMIME head.jpg True\n");
}

TEST_F(UploadTest, WithNoFieldsTheBodyStartsWithTheFilePart) {
    const auto seen = upload({}, bytesOf("IMG"));
    // The body opens with the boundary itself, with no line break before it. The image is followed
    // by one line break that belongs to the closing boundary and not to the file.
    EXPECT_EQ(textOf(seen.body),
              "--AaB03x\r\n"
              "Content-Disposition: form-data; name=\"MIME\"; filename=\"head.jpg\"\r\n"
              "Content-Type: application/octet-stream\r\n"
              "Content-Transfer-Encoding: binary\r\n\r\n"
              "IMG\r\n--AaB03x--\r\n");
}

// Names and values are put into the form as they are, so a text that would change its structure
// yields no body at all. A quote would end the quoted name early, and a line break would start a
// new header or, followed by the boundary, a new part. A single line feed is enough for refusal.
// The first check shows that ordinary texts pass.
TEST(UploadForm, QuotesAndLineBreaksInHeaderTextsAreRefused) {
    const Bytes image = bytesOf("IMG");
    EXPECT_TRUE(buildHeadImageBody({{"a", "b"}}, "head.jpg", image).has_value());
    EXPECT_FALSE(buildHeadImageBody({}, "x\"; name=\"other", image).has_value());
    EXPECT_FALSE(buildHeadImageBody({}, "x\r\nContent-Type: text/html", image).has_value());
    EXPECT_FALSE(buildHeadImageBody({{"a\"", "b"}}, "head.jpg", image).has_value());
    EXPECT_FALSE(buildHeadImageBody({{"a", "b\r\n--AaB03x"}}, "head.jpg", image).has_value());
    EXPECT_FALSE(buildHeadImageBody({{"a", "b\n"}}, "head.jpg", image).has_value());
}

// A code listed exactly comes first, then a fallback for its family: iPhone4,1 gives iPhone4S,
// while the unlisted iPhone4,9 gives iPhone4s with a small s. Codes without a fallback, such as
// iPhone2,9, come back unchanged. The version code has no family fallback and is 0 for these, and
// it can be 0 for a named model too, as for iPad2,3.
TEST(DeviceUtil, ModelNamesOfMachineCodes) {
    const struct {
        const char* machine;
        const char* model;
        std::int32_t versionCode;
    } rows[] = {
        {"i386", "Simulator", 1},
        {"iPhone1,1", "iPhone1G", 3},
        {"iPhone3,1", "iPhone4 AT&T", 7},
        {"iPhone4,1", "iPhone4S", 9},
        {"iPad2,3", "iPad2", 0},
        {"iPod1,1", "iPod1stGen", 2},
        {"iPhone3,9", "iPhone4", 0},
        {"iPhone4,9", "iPhone4s", 0},
        {"iPhone10,3", "iPhone5", 0},
        {"iPhone2,9", "iPhone2,9", 0},
        {"iPod7,1", "iPod5thGen", 0},
        {"iPod4,9", "iPod4thGen", 0},
        {"iPad1,9", "iPad3G", 0},
        {"iPad2,9", "iPad2", 0},
        {"iPad6,11", "new iPad", 0},
        {"x86_64", "x86_64", 0},
        {"", "", 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.machine);
        EXPECT_EQ(DeviceUtil::getModel(row.machine), row.model);
        EXPECT_EQ(DeviceUtil::getDeviceVersionCode(row.machine), row.versionCode);
    }
    // The pair is compared in order, so the same screen turned on its side does not count, and
    // neither does an unknown size.
    EXPECT_TRUE(DeviceUtil::isiPhone5(std::pair{640, 1136}));
    EXPECT_FALSE(DeviceUtil::isiPhone5(std::pair{1136, 640}));
    EXPECT_FALSE(DeviceUtil::isiPhone5(std::nullopt));
}

TEST(ModelManager, TheStoreIsOpenedOnlyWhenAskedFor) {
    TempDir dir;
    // This id is above 2147483647, the largest signed 32-bit number, so the directory name shows
    // that it is handled as unsigned throughout.
    ModelManager manager(dir.path() / "Documents", 3000000000u);
    EXPECT_EQ(manager.storePath(), dir.path() / "Documents" / "3000000000" / "RVXModel.sqlite");
    EXPECT_FALSE(manager.isOpen());
    // Neither construction nor asking for the path may touch the disk. The user's directory must
    // still be missing here.
    EXPECT_FALSE(std::filesystem::exists(manager.storePath().parent_path()));
    ASSERT_NE(manager.store(), nullptr);
    EXPECT_TRUE(manager.isOpen());
    // Once opened, the store is kept, and later calls return the same pointer.
    EXPECT_EQ(manager.store(), manager.store());
}

}  // namespace
