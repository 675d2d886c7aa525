/*
 * Answers the commands of a QR code login, carried as inner frames in the payload of transfer
 * requests. Command 0x31 issues a code, 0x12 polls it, and 0x13 and 0x14 come from the side that
 * read the key in the code's URL; a successful 0x14 confirms the code, after which 0x12 hands out
 * the account's A1. The current key, signature, URL and confirmed flag are shared by all requests
 * under one mutex, so a new 0x31 replaces the code before it. The handle method checks the frame
 * and records what was seen, while answer parses the body and builds the reply.
 */
#include "peers/QRCodeRole.h"

#include <png.h>
#include <qrencode.h>

#include <cstring>
#include <memory>
#include <optional>

#include "FrameCut.h"
#include "login/Md5.h"
#include "login/PloginBytes.h"
#include "login/RandomSource.h"
#include "login/TeaCipher.h"

namespace peers {

namespace {

using Bytes = QRCodeRolePeer::Bytes;
using login::ReadCursor;

// The key an A1 is enciphered under: MD5 of the password's MD5 and the uin.
Bytes a1CipherKey(const std::string& password, std::uint64_t uin) {
    // The second digest runs over 24 bytes: the 16 of the first, then the uin as eight.
    const auto passwordMd5 = login::md5_digest(login::asBytes(password));
    Bytes input(passwordMd5->begin(), passwordMd5->end());
    login::put_u64(input, uin);
    const auto key = login::md5_digest(input);
    return Bytes(key->begin(), key->end());
}

Bytes randomBytes(std::size_t n) {
    Bytes out(n);
    (void)login::secureRandomSource().fill(out);
    return out;
}

// A new A1 of the account and the key inside it.
std::pair<Bytes, Bytes> makeA1(const std::string& password, std::uint64_t uin) {
    // The key is not made separately: it is 16 bytes of this random block, cut out at the offset
    // where keyOfA1 looks for it. The uin is written over the random bytes so that keyOfA1 can
    // compare it.
    Bytes plain = randomBytes(kA1BlockSize);
    Bytes uinBytes;
    login::put_u64(uinBytes, uin);
    std::copy(uinBytes.begin(), uinBytes.end(), plain.begin() + kA1UinOffset);
    const Bytes key(plain.begin() + kA1KeyOffset, plain.begin() + kA1KeyOffset + 16);
    const Bytes cipherKey = a1CipherKey(password, uin);
    auto a1 = login::tea_encrypt(plain, login::TeaKeyView(cipherKey.data(), 16), login::secureRandomSource());
    return {*a1, key};
}

// The key inside an A1 of the account, or nothing.
std::optional<Bytes> keyOfA1(const Bytes& a1, const std::string& password, std::uint64_t uin) {
    const Bytes cipherKey = a1CipherKey(password, uin);
    const auto plain = login::tea_decrypt(a1, login::TeaKeyView(cipherKey.data(), 16));
    // The size must be tested first, because the fixed offsets below rely on a full block.
    if (!plain || plain->size() != kA1BlockSize) {
        return std::nullopt;
    }
    ReadCursor cur(std::span<const std::uint8_t>(*plain).subspan(kA1UinOffset));
    std::uint64_t inner = 0;
    if (login::buf_read_u64(cur, inner) != 0 || inner != uin) {
        return std::nullopt;
    }
    return Bytes(plain->begin() + kA1KeyOffset, plain->begin() + kA1KeyOffset + 16);
}

// The URL form of base64 ("*" 62, "-" 63, "_" padding).
std::string base64Url(const Bytes& data) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789*-";
    std::string out;
    for (std::size_t i = 0; i < data.size(); i += 3) {
        // Missing bytes count as zero and their characters become padding: the single byte 0x4D
        // gives n = 0x4D0000, indexes 19 and 16, and so "TQ__". A 24-byte key gives 32 characters
        // and no padding.
        const std::uint32_t n = static_cast<std::uint32_t>(data[i]) << 16 |
                                (i + 1 < data.size() ? static_cast<std::uint32_t>(data[i + 1]) << 8 : 0) |
                                (i + 2 < data.size() ? data[i + 2] : 0);
        out += kAlphabet[n >> 18 & 63];
        out += kAlphabet[n >> 12 & 63];
        out += i + 1 < data.size() ? kAlphabet[n >> 6 & 63] : '_';
        out += i + 2 < data.size() ? kAlphabet[n & 63] : '_';
    }
    return out;
}

// A grey-scale PNG of a square picture, one byte a pixel.
Bytes writePng(const std::vector<png_byte>& pixels, const png_uint_32 side) {
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // On an error libpng jumps back here instead of returning, so the structures are freed at this
    // point and the caller gets an empty picture.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep data, png_size_t n) {
            auto* sink = static_cast<Bytes*>(png_get_io_ptr(p));
            sink->insert(sink->end(), data, data + n);
        },
        nullptr);
    png_set_IHDR(png, info, side, side, 8, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (png_uint_32 y = 0; y < side; ++y) {
        png_write_row(png, pixels.data() + static_cast<std::size_t>(y) * side);
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

// The code as a PNG: `size` pixels a module, `margin` modules of white around it.
Bytes renderPng(const std::string& text, int version, int level, int size, int margin) {
    // A level outside the library's range from L to H becomes M.
    const auto ecLevel =
        static_cast<QRecLevel>(level >= QR_ECLEVEL_L && level <= QR_ECLEVEL_H ? level : QR_ECLEVEL_M);
    // The last argument keeps upper and lower case apart, which the base64 key in the URL depends
    // on. Version 0 lets the library choose the size of the symbol.
    std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeString(text.c_str(), version, ecLevel, QR_MODE_8, 1), &QRcode_free);
    if (!code) {
        return {};
    }
    size = size < 1 || size > 16 ? 3 : size;
    margin = margin < 0 || margin > 16 ? 4 : margin;
    // The margin counts modules, not pixels: a code 21 modules wide with margin 4 and size 3 gives
    // (21 + 8) * 3 = 87 pixels a side.
    const int side = (code->width + 2 * margin) * size;
    std::vector<png_byte> pixels(static_cast<std::size_t>(side) * static_cast<std::size_t>(side));
    for (int y = 0; y < side; ++y) {
        const int my = y / size - margin;
        for (int x = 0; x < side; ++x) {
            // With size 3 and margin 4, pixel 11 maps to module -1, which is margin, and pixel 12
            // to module 0. The range tests have to come before the data lookup, where only the
            // lowest bit tells dark from light.
            const int mx = x / size - margin;
            const bool dark = mx >= 0 && my >= 0 && mx < code->width && my < code->width &&
                              (code->data[my * code->width + mx] & 1) != 0;
            pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(side) +
                   static_cast<std::size_t>(x)] = dark ? 0 : 255;
        }
    }
    return writePng(pixels, static_cast<png_uint_32>(side));
}

// A 16-bit length, then that many bytes. On failure out keeps its old value, though the cursor may
// have moved.
bool readCounted(ReadCursor& cur, Bytes& out) {
    std::uint16_t n = 0;
    std::span<const std::uint8_t> span;
    if (login::buf_read_u16(cur, n) != 0 || !cur.take(n, span)) {
        return false;
    }
    out.assign(span.begin(), span.end());
    return true;
}

// count, then tag, length, value each.
bool readTable(ReadCursor& cur, std::map<std::uint16_t, Bytes>& out) {
    std::uint16_t count = 0;
    if (login::buf_read_u16(cur, count) != 0) {
        return false;
    }
    for (std::uint16_t i = 0; i < count; ++i) {
        std::uint16_t tag = 0;
        Bytes value;
        if (login::buf_read_u16(cur, tag) != 0 || !readCounted(cur, value)) {
            return false;
        }
        // If a tag comes twice, the later value replaces the earlier one.
        out[tag] = std::move(value);
    }
    return true;
}

// The length has 16 bits, so the bytes must not number more than 65535.
void putCounted(Bytes& out, const Bytes& bytes) {
    login::put_u16(out, static_cast<std::uint16_t>(bytes.size()));
    login::put_bytes(out, bytes);
}

void putText(Bytes& out, const std::string& text) {
    putCounted(out, Bytes(text.begin(), text.end()));
}

void putTlv(Bytes& out, std::uint16_t tag, const Bytes& value) {
    login::put_u16(out, tag);
    putCounted(out, value);
}

// Reads high byte first, so 00 00 01 02 gives 258. Too few bytes give 0 instead of an error, which
// lets renderPng work from short parameters: 0 then stands for an automatic version, level L, size
// 3 and no margin.
std::uint32_t u32At(const Bytes& b, std::size_t at) {
    return b.size() < at + 4
               ? 0
               : static_cast<std::uint32_t>(b[at] << 24 | b[at + 1] << 16 | b[at + 2] << 8 | b[at + 3]);
}

}  // namespace

QRCodeRolePeer::QRCodeRolePeer(Script script) : m_script(std::move(script)) {}

TransferRoleHandler QRCodeRolePeer::handler() {
    // The handler keeps a bare pointer to this object, which must therefore outlive every use of
    // it.
    return [this](const TransferRequest& request) { return handle(request); };
}

std::vector<QRCodeRolePeer::Seen> QRCodeRolePeer::seen() const {
    std::lock_guard lock(m_mutex);
    return m_seen;
}

std::string QRCodeRolePeer::loginUrl() const {
    std::lock_guard lock(m_mutex);
    return m_url;
}

bool QRCodeRolePeer::confirmed() const {
    std::lock_guard lock(m_mutex);
    return m_confirmed;
}

// Holds the mutex for the whole request, so the steps of a login cannot interleave. Each request
// leaves one Seen entry, pushed after answer has filled in its records and any problem.
TransferAnswer QRCodeRolePeer::handle(const TransferRequest& request) {
    std::lock_guard lock(m_mutex);
    Seen seen;
    seen.keyMode = request.keyMode;
    const Bytes& p = request.payload;
    ReadCursor cur(p);
    std::uint8_t stx = 0;
    std::uint16_t length = 0;
    std::uint16_t cmd = 0;
    std::uint16_t version = 0;
    std::uint64_t uin = 0;
    std::span<const std::uint8_t> skipped;
    // The cursor passes offsets 0 to 42: marker, length, command, 24 bytes, version, 4 bytes, uin.
    // Offset 26 lies inside the skipped 24 and is tested directly, after the size test that makes
    // it and back() valid. The least size, 44, is this head plus the end marker.
    if (login::buf_read_u8(cur, stx) != 0 || login::buf_read_u16(cur, length) != 0 ||
        login::buf_read_u16(cur, cmd) != 0 || !cur.take(24, skipped) || p.size() < 44 || p.back() != 0x03 ||
        stx != 0x02 || length != p.size() || p[26] != 3 || login::buf_read_u16(cur, version) != 0 ||
        version != 50 || !cur.skip(4) || login::buf_read_u64(cur, uin) != 0) {
        seen.problem = "frame";
        m_seen.push_back(seen);
        return TransferAnswer::garbled();
    }
    seen.cmd = cmd;
    const Bytes body(p.begin() + 43, p.end() - 1);
    Bytes out = answer(cmd, uin, body, seen);
    m_seen.push_back(seen);
    // An empty result means that the body could not be parsed or the command is unknown. Refusals
    // such as 0x30 and 0x11 are full frames and go out as data.
    if (out.empty()) {
        return TransferAnswer::ofCode(16);
    }
    return TransferAnswer::ofData(std::move(out));
}

// Must be called with m_mutex held, since it changes the current code without locking. An empty
// return goes with a problem set in seen.
Bytes QRCodeRolePeer::answer(std::uint16_t cmd, std::uint64_t uin, const Bytes& body, Seen& seen) {
    const Script& s = m_script;
    ReadCursor cur(body);
    Bytes reserved;
    std::uint32_t appid = 0;
    if (!readCounted(cur, reserved) || login::buf_read_u32(cur, appid) != 0) {
        seen.problem = "body";
        return {};
    }
    Bytes reply;
    std::uint64_t replyUin = 0;
    std::uint8_t sigType = 0;
    Bytes loginSig;
    if (cmd == 0x31) {
        std::uint64_t zero = 0;
        std::uint16_t count = 0;
        if (login::buf_read_u64(cur, zero) != 0 || login::buf_read_u8(cur, sigType) != 0 ||
            !readCounted(cur, loginSig) || login::buf_read_u16(cur, count) != 0) {
            seen.problem = "0x31 body";
            return {};
        }
        for (std::uint16_t i = 0; i < count; ++i) {
            std::uint16_t tag = 0;
            Bytes value;
            if (login::buf_read_u16(cur, tag) != 0 || !readCounted(cur, value)) {
                seen.problem = "0x31 records";
                return {};
            }
            seen.tlvs[tag] = std::move(value);
        }
        // All tests come before the state changes below, so a bad 0x31 leaves the previous code in
        // force.
        if (seen.tlvs.count(22) == 0 || seen.tlvs.count(27) == 0 || seen.tlvs.count(29) == 0 ||
            seen.tlvs.count(31) == 0 || cur.remaining() != 0 || sigType != 8) {
            seen.problem = "0x31 records";
            return {};
        }
        const Bytes& params = seen.tlvs[27];
        ++m_codes;
        // A fresh key and signature make the old code useless: polls with the old signature get
        // 0x11, and 0x13 or 0x14 with the old key get 0x30.
        m_key = randomBytes(24);
        m_qrSig = randomBytes(20);
        m_confirmed = false;
        m_url = "http://" + s.loginHost + "/qr?k=" + base64Url(m_key) + "&f=" + std::to_string(appid);
        // Record 27 holds 32-bit values: version at offset 4, pixels a module at 8, margin at 12
        // and error correction level at 20.
        const Bytes png =
            renderPng(m_url, static_cast<int>(u32At(params, 4)), static_cast<int>(u32At(params, 20)),
                      static_cast<int>(u32At(params, 8)), static_cast<int>(u32At(params, 12)));
        login::put_u32(reply, appid);
        login::put_u8(reply, 0);
        putCounted(reply, m_qrSig);
        // The number of entries is written ahead of them, so it has to change with the putTlv
        // calls that follow.
        login::put_u16(reply, 2);
        Bytes times;
        login::put_u32(times, 120);
        login::put_u16(times, 3);
        putTlv(reply, 28, times);
        putTlv(reply, 23, png);
    } else if (cmd == 0x12) {
        Bytes qrSig;
        std::uint64_t zero = 0;
        std::uint16_t tags = 0;
        if (!readCounted(cur, qrSig) || login::buf_read_u64(cur, zero) != 0 ||
            login::buf_read_u8(cur, sigType) != 0 || !readCounted(cur, loginSig) ||
            login::buf_read_u16(cur, tags) != 0 || !cur.skip(2u * tags) || cur.remaining() != 0) {
            seen.problem = "0x12 body";
            return {};
        }
        login::put_u32(reply, appid);
        // Before the first 0x31 the stored signature is empty; without the second test an empty
        // signature in the request would match it.
        if (qrSig != m_qrSig || m_qrSig.empty()) {
            login::put_u8(reply, 0x11);
        } else if (!m_confirmed) {
            login::put_u8(reply, s.pendingResult);
        } else {
            // Each poll after confirmation makes a new A1 with its own key, and this goes on until
            // the next 0x31 clears the flag.
            const auto [a1, key] = makeA1(s.password, s.uin);
            login::put_u8(reply, 0);
            login::put_u64(reply, s.uin);
            login::put_u32(reply, 1'400'000'000);
            login::put_u16(reply, 3);
            putTlv(reply, 25, s.noPicSig);
            putTlv(reply, 24, a1);
            putTlv(reply, 30, key);
        }
    } else if (cmd == 0x13 || cmd == 0x14) {
        Bytes key;
        Bytes st;
        std::uint64_t bodyUin = 0;
        if (login::buf_read_u64(cur, bodyUin) != 0 || !readCounted(cur, key) || !readCounted(cur, st)) {
            seen.problem = "body";
            return {};
        }
        if (cmd == 0x13) {
            std::uint8_t platformByte = 0;
            std::uint16_t appVersion = 0;
            std::uint16_t tags = 0;
            // The two commands share the uin, key and signature in front; 0x13 then has more fixed
            // fields and a tag list before the table, while 0x14 has only the signature type.
            if (!cur.skip(16) || login::buf_read_u8(cur, platformByte) != 0 ||
                login::buf_read_u16(cur, appVersion) != 0 || login::buf_read_u8(cur, sigType) != 0 ||
                login::buf_read_u16(cur, tags) != 0 || !cur.skip(2u * tags) || !readTable(cur, seen.tlvs) ||
                cur.remaining() != 0) {
                seen.problem = "0x13 body";
                return {};
            }
        } else if (login::buf_read_u8(cur, sigType) != 0 || !readTable(cur, seen.tlvs) ||
                   cur.remaining() != 0) {
            seen.problem = "0x14 body";
            return {};
        }
        // Only these two commands put the uin in the reply head; for 0x31 and 0x12 it stays 0.
        replyUin = bodyUin;
        login::put_u64(reply, bodyUin);
        // The uin must match in both the frame head and the body, and the key must be that of the
        // current code, which the client takes from the URL. A mismatch is answered with 0x30 and
        // an empty text.
        if (bodyUin != s.uin || uin != s.uin || st != s.tgt || key != m_key || sigType != 8) {
            seen.problem = "account, TGT or key";
            login::put_u8(reply, 0x30);
            putText(reply, "");
        } else if (cmd == 0x13) {
            login::put_u8(reply, 0);
            login::put_u32(reply, 1'400'000'100);
            putText(reply, s.appName);
            login::put_u16(reply, 5);
            // Sends needWta1, the same script value that decides below whether 0x14 must bring an
            // A1. This step does not confirm the code.
            putTlv(reply, 26, Bytes{s.needWta1});
            putTlv(reply, 13, s.seed);
            putTlv(reply, 3, Bytes{0x03});
            putTlv(reply, 5, Bytes{0x05});
            putTlv(reply, 20, Bytes{0x20});
        } else {
            std::optional<Bytes> a1Key;
            if (s.needWta1 == 1) {
                for (std::uint16_t tag : {22, 24, 25, 29}) {
                    if (seen.tlvs.count(tag) == 0) {
                        seen.problem = "0x14 entries";
                    }
                }
                // Opens the client's A1 with the account's password and uin; the key found inside
                // later enciphers the reply.
                a1Key = keyOfA1(seen.tlvs[24], s.password, s.uin);
                if (!a1Key) {
                    seen.problem = "0x14 A1";
                }
            }
            if (!seen.problem.empty()) {
                login::put_u8(reply, 0x30);
                putText(reply, "");
            } else {
                // Set only when no problem was found, so a failed 0x14 leaves 0x12 answering with
                // pendingResult.
                m_confirmed = true;
                login::put_u8(reply, 0);
                login::put_u32(reply, 1'400'000'200);
                putText(reply, s.appName);
                if (a1Key) {
                    const auto [a1, key] = makeA1(s.password, s.uin);
                    Bytes plain;
                    login::put_u16(plain, 2);
                    putTlv(plain, 24, a1);
                    putTlv(plain, 30, key);
                    // The new A1 and its key travel under the key from the A1 the client sent, so
                    // reading them takes that key. If no A1 was required, a zero length stands
                    // here instead.
                    const auto block = login::tea_encrypt(plain, login::TeaKeyView(a1Key->data(), 16),
                                                          login::secureRandomSource());
                    putCounted(reply, *block);
                } else {
                    login::put_u16(reply, 0);
                }
            }
        }
    } else {
        seen.problem = "command";
        return {};
    }
    // Heads around the reply body: DB head with the length and command, client head with the uin.
    Bytes out;
    // The reply has 43 bytes of head, a 16-bit zero, the reply body and the end marker: 43 + 2 + 1
    // = 46 bytes around it, so a 100-byte body makes 146.
    const std::size_t total = 44 + 2 + reply.size();
    login::put_u8(out, 0x02);
    login::put_u16(out, static_cast<std::uint16_t>(total));
    login::put_u16(out, cmd);
    // Five bytes are written so far, and 21 zeros bring the next one, the 3, to offset 26, where
    // handle also expects it in requests.
    out.resize(out.size() + 21, 0);
    login::put_u8(out, 3);
    login::put_u16(out, 0);
    login::put_u16(out, 50);
    login::put_u32(out, 0);
    login::put_u64(out, replyUin);
    login::put_u16(out, 0);
    login::put_bytes(out, reply);
    login::put_u8(out, 0x03);
    return out;
}

}  // namespace peers
