/*
 * Decodes, edits and re-encodes a list of account records held in one TEA-enciphered buffer, and
 * converts a single record to and from a property-list dictionary. The outer cipher uses the first
 * 16 bytes of guid; within it, each entry's uin is enciphered again under a separate key. Insert
 * and delete share one path: decode into a PloginUserList, change its byUin map, then encode the
 * whole list afresh. Entries whose uin cannot be deciphered travel beside the map in foreign, so
 * an edit carries them along.
 */
#include "login/PloginUserInfo.h"

#include <algorithm>

#include "client/ArchiveFields.h"
#include "client/ClientLog.h"
#include "login/PfloginPlatformData.h"
#include "login/PloginBytes.h"
#include "login/TeaCipher.h"

namespace login {

namespace {

using platform::PlistDict;
using platform::PlistValue;
using Bytes = std::vector<std::uint8_t>;

// One counted field of a list entry: u16 length and that many bytes, shorter than the text limit.
bool readListField(ReadCursor& cursor, std::span<const std::uint8_t>& out) {
    std::uint16_t length = 0;
    // The limit is exclusive: a length equal to kUserListTextLimit is refused, which is why
    // boundedText cuts to one byte less. The result is a view into the cursor's buffer, so callers
    // copy what they keep.
    return buf_read_u16(cursor, length) == 0 && length < kUserListTextLimit && cursor.take(length, out);
}

void putListField(Bytes& out, std::span<const std::uint8_t> bytes) {
    // The cast would drop the high bits of a larger size, so callers must pass fields that fit in
    // 16 bits. Text comes through boundedText, and foreign cipher bytes already passed
    // readListField.
    put_u16(out, static_cast<std::uint16_t>(bytes.size()));
    put_bytes(out, bytes);
}

// The URL reads back as text up to its first zero byte.
std::string urlText(std::span<const std::uint8_t> bytes) {
    const auto end = std::find(bytes.begin(), bytes.end(), std::uint8_t{0});
    return std::string(bytes.begin(), end);
}

// A field too long for its u16 length or the list's text limit is cut at a character boundary.
std::span<const std::uint8_t> boundedText(const std::optional<std::string>& text) {
    if (!text) {
        return {};
    }
    std::size_t size = std::min(text->size(), kUserListTextLimit - 1);
    // Steps back while the first byte to be cut off is a UTF-8 continuation byte. If the cut falls
    // before the last byte of E4 BD A0, A0 and BD both match 10xxxxxx, so size moves back to E4
    // and the whole character is dropped.
    while (size > 0 && size < text->size() && (static_cast<unsigned char>((*text)[size]) & 0xC0) == 0x80) {
        --size;
    }
    // The span points into the caller's string and is valid only while that string lives
    // unchanged.
    return asBytes(std::string_view(*text).substr(0, size));
}

}  // namespace

std::string PloginUserInfo::description() const {
    return "MainAccount:" + sUserMainAccount.value_or("(null)") + " dwUserUin:" + std::to_string(dwUserUin) +
           " wFaceId:" + std::to_string(wFaceId) + " cAge:" + std::to_string(cAge) +
           " cGender:" + std::to_string(cGender) + " sNickName:" + sNickName.value_or("(null)") +
           " sFaceUrl:" + sFaceUrl.value_or("(null)");
}

// quickLoginData is not stored, so a record restored by unarchive comes back without it. The key
// strings here must match those in unarchive.
PlistValue PloginUserInfo::archive() const {
    PlistDict dict;
    client::putText(dict, "sUserMainAccount", sUserMainAccount);
    client::putText(dict, "sNickName", sNickName);
    client::putNumber(dict, "dwUserUin", dwUserUin);
    client::putNumber(dict, "wFaceId", wFaceId);
    client::putNumber(dict, "cAge", cAge);
    client::putNumber(dict, "cGender", cGender);
    client::putText(dict, "sFaceUrl", sFaceUrl);
    return PlistValue(std::move(dict));
}

PloginUserInfo PloginUserInfo::unarchive(const PlistValue& value) {
    PloginUserInfo info;
    // A value that is not a dictionary yields a default record, not an error.
    const auto* dict = value.as<PlistDict>();
    if (dict == nullptr) {
        return info;
    }
    info.sUserMainAccount = client::textField(*dict, "sUserMainAccount");
    info.sNickName = client::textField(*dict, "sNickName");
    info.dwUserUin = client::numberField<std::uint32_t>(*dict, "dwUserUin");
    info.wFaceId = client::numberField<std::uint16_t>(*dict, "wFaceId");
    info.cAge = client::numberField<std::uint8_t>(*dict, "cAge");
    info.cGender = client::numberField<std::uint8_t>(*dict, "cGender");
    info.sFaceUrl = client::textField(*dict, "sFaceUrl");
    return info;
}

// Entries are appended as they are read, so a malformed entry leaves the earlier ones in out; both
// paths that reach this discard the records on a nonzero code. Bytes after the last counted entry
// are ignored.
int PloginUserListCodec::parsePlainList(std::span<const std::uint8_t> plain,
                                        std::vector<PloginUserInfo>& out) {
    ReadCursor cursor(plain);
    std::uint16_t count = 0;
    if (buf_read_u16(cursor, count) != 0) {
        return kUserListMalformed;
    }
    for (std::uint16_t i = 0; i < count; ++i) {
        std::span<const std::uint8_t> url, nick, quick;
        if (!readListField(cursor, url) || !readListField(cursor, nick) || !readListField(cursor, quick)) {
            return kUserListMalformed;
        }
        PloginUserInfo record;
        record.sFaceUrl = urlText(url);
        record.sNickName = std::string(nick.begin(), nick.end());
        // Still ciphered at this point; dwUserUin is filled in only by _data2UserDict, which has
        // the key.
        record.quickLoginData.assign(quick.begin(), quick.end());
        out.push_back(std::move(record));
    }
    return 0;
}

int PloginUserListCodec::_data2UserArray(std::span<const std::uint8_t> data,
                                         std::span<const std::uint8_t> guid,
                                         std::vector<PloginUserInfo>& out) const {
    // first<16>() requires at least 16 bytes, so this check must come before the key view is made.
    // Extra bytes in a longer guid are ignored.
    if (guid.size() < 16) {
        return kUserListNoArgument;
    }
    const auto plain = tea_decrypt(data, TeaKeyView(guid.first<16>()), data.size());
    if (!plain) {
        return kUserListDecipherFailed;
    }
    return parsePlainList(*plain, out);
}

int PloginUserListCodec::_data2UserDict(std::span<const std::uint8_t> data,
                                        std::span<const std::uint8_t> guid, std::span<const std::uint8_t> key,
                                        PloginUserList& out) const {
    // Decoding into a local vector keeps out untouched when the buffer fails to decode.
    std::vector<PloginUserInfo> records;
    const int code = _data2UserArray(data, guid, records);
    if (code != 0) {
        return code;
    }
    std::optional<PfloginPlatformData::Key16> listKey;
    // A short key is not an error here: listKey stays empty and tryDecrypt is still called.
    // _UserDict2Data is stricter and refuses such a key.
    if (key.size() >= 16) {
        listKey.emplace();
        std::copy_n(key.begin(), 16, listKey->begin());
    }
    for (auto& record : records) {
        Bytes plain;
        if (m_platform.tryDecrypt(record.quickLoginData, listKey, plain) && plain.size() >= 4) {
            // The uin is little-endian: bytes 39 30 00 00 give 0x3039, or 12345. When two entries
            // decipher to the same uin, the later one replaces the earlier.
            record.dwUserUin = std::uint32_t{plain[0]} | (std::uint32_t{plain[1]} << 8) |
                               (std::uint32_t{plain[2]} << 16) | (std::uint32_t{plain[3]} << 24);
            out.byUin.insert_or_assign(record.dwUserUin, std::move(record));
        } else {
            // Another application's entry: its uin is ciphered under that application's key.
            LOGIN_CLIENT_LOG(3, "list entry kept as it is: its uin does not decipher here");
            out.foreign.push_back(std::move(record));
        }
    }
    return 0;
}

int PloginUserListCodec::_UserDict2Data(const PloginUserList& list, std::span<const std::uint8_t> guid,
                                        std::span<const std::uint8_t> key, Bytes& out) const {
    if (guid.size() < 16 || key.size() < 16) {
        return kUserListNoArgument;
    }
    Bytes plain;
    const std::size_t count = std::min<std::size_t>(list.byUin.size() + list.foreign.size(), 0xFFFF);
    // The count precedes the entries and has only 16 bits, hence the clamp to 0xFFFF.
    put_u16(plain, static_cast<std::uint16_t>(count));
    std::size_t written = 0;
    for (const auto& [uin, record] : list.byUin) {
        if (written++ == count) {
            break;
        }
        putListField(plain, boundedText(record.sFaceUrl));
        putListField(plain, boundedText(record.sNickName));
        // Same little-endian order as _data2UserDict reads. The field is built anew from the map
        // key, so the record's own quickLoginData is not used.
        const Bytes uinBytes = {static_cast<std::uint8_t>(uin), static_cast<std::uint8_t>(uin >> 8),
                                static_cast<std::uint8_t>(uin >> 16), static_cast<std::uint8_t>(uin >> 24)};
        const auto quick = tea_encrypt(uinBytes, TeaKeyView(key.first<16>()), m_platform.random());
        if (!quick) {
            return kUserListNoMemory;
        }
        putListField(plain, *quick);
    }
    for (const auto& record : list.foreign) {
        if (written++ == count) {
            break;
        }
        putListField(plain, boundedText(record.sFaceUrl));
        putListField(plain, boundedText(record.sNickName));
        // The ciphered uin is copied as it was read, since this key could not reproduce it.
        putListField(plain, record.quickLoginData);
    }
    const auto cipher = tea_encrypt(plain, TeaKeyView(guid.first<16>()), m_platform.random());
    if (!cipher) {
        return kUserListNoMemory;
    }
    // Appends without clearing out, and only after both cipher layers succeed, so a failure leaves
    // it unchanged.
    out.insert(out.end(), cipher->begin(), cipher->end());
    return 0;
}

std::optional<std::vector<PloginUserInfo>> PloginUserListCodec::readUserInfoListFromPasteboard(
    std::span<const std::uint8_t> guid, std::span<const std::uint8_t> data) const {
    std::vector<PloginUserInfo> records;
    // Needs no uin key, so the returned records have quickLoginData still ciphered and no uin
    // taken from it.
    if (_data2UserArray(data, guid, records) != 0) {
        return std::nullopt;
    }
    return records;
}

int PloginUserListCodec::insertUserInfoToPasteboard(const PloginUserInfo& record,
                                                    std::span<const std::uint8_t> guid,
                                                    std::span<const std::uint8_t> key,
                                                    std::span<const std::uint8_t> inData,
                                                    Bytes& outData) const {
    PloginUserList list;
    if (const int code = _data2UserDict(inData, guid, key, list); code != 0) {
        LOGIN_CLIENT_LOG(2, "_data2UserDict err: " + std::to_string(code));
        // An undecodable buffer does not stop the insert: the new list then holds just this
        // record, and the old contents are not carried over.
        list = PloginUserList{};
    }
    // Replaces the whole entry for a known uin. Foreign entries are not compared, as their uin is
    // unknown.
    list.byUin.insert_or_assign(record.dwUserUin, record);
    return _UserDict2Data(list, guid, key, outData);
}

int PloginUserListCodec::deleteUserInfoFromPasteboard(std::uint32_t uin, std::span<const std::uint8_t> guid,
                                                      std::span<const std::uint8_t> key,
                                                      std::span<const std::uint8_t> inData,
                                                      Bytes& outData) const {
    PloginUserList list;
    if (_data2UserDict(inData, guid, key, list) != 0) {
        // Unlike insert, delete stops here, and every decode error becomes this one code.
        return kUserListDeleteUndecodable;
    }
    // Erasing an absent uin does nothing, and the list is still encoded again.
    list.byUin.erase(uin);
    return _UserDict2Data(list, guid, key, outData);
}

}  // namespace login
