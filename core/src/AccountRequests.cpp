// The account's requests on the proxy and the replies to them.

#include <algorithm>
#include <cstdio>

#include "PayloadCursor.h"
#include "core/Account.h"
#include "core/InterfaceManager.h"
#include "core/SendLog.h"
#include "core/TextUtil.h"
#include "pb/PbSerialize.h"
#include "pb/account.pb.h"
#include "pb/pushsvr.pb.h"
#include "pb/rvxproxy.pb.h"

namespace core {

namespace {

// The server takes at most 255 uins in one profile query: its count is one byte.
constexpr std::size_t kProfileBatch = 255;
// Each of these bytes becomes two hex digits, so the text sent by updateToken is 64 characters
// long.
constexpr std::size_t kTokenBytes = 32;

using payload::putU32;

// Big-endian reads that never pass the end of the payload.
class ReplyReader {
public:
    // Keeps a reference to the payload and copies nothing, so the payload must outlive the reader.
    explicit ReplyReader(const Bytes& bytes) : m_bytes(bytes) {}
    // Joins width bytes, the highest first: 01 02 read with width 2 gives 258. The width must not
    // pass 4, or the first bytes would be shifted out of the 32-bit value. A read that does not
    // fit returns nothing and leaves the position where it was.
    [[nodiscard]] std::optional<std::uint32_t> number(std::size_t width) {
        // Written as a subtraction so that it cannot overflow: m_pos never passes the size, and
        // adding a large width to it is avoided.
        if (m_bytes.size() - m_pos < width) {
            return std::nullopt;
        }
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < width; ++i) {
            value = (value << 8) | m_bytes[m_pos++];
        }
        return value;
    }
    // Copies the next length bytes out and steps over them. Length 0 gives an empty block, which
    // is a success and differs from the nothing returned when the payload is too short.
    [[nodiscard]] std::optional<Bytes> block(std::size_t length) {
        if (m_bytes.size() - m_pos < length) {
            return std::nullopt;
        }
        Bytes out(m_bytes.begin() + static_cast<std::ptrdiff_t>(m_pos),
                  m_bytes.begin() + static_cast<std::ptrdiff_t>(m_pos + length));
        m_pos += length;
        return out;
    }
    // A 16-bit length and that many bytes of UTF-8; length 0 is no text.
    [[nodiscard]] std::optional<std::optional<std::string>> wideString() {
        // The two optionals say different things: an empty outer one means the payload was cut
        // short and parsing must stop, an empty inner one means the field is there but holds no
        // text.
        const auto length = number(2);
        if (!length) {
            return std::nullopt;
        }
        const auto bytes = block(*length);
        if (!bytes) {
            return std::nullopt;
        }
        if (bytes->empty()) {
            return std::optional<std::string>{};
        }
        return std::optional<std::string>{std::string(bytes->begin(), bytes->end())};
    }

private:
    const Bytes& m_bytes;
    std::size_t m_pos = 0;
};

// Reads one user of a profile reply; nothing when the payload ends inside it.
std::optional<UserInfo> readProfile(ReplyReader& in) {
    // A user is a 4-byte uin, a 1-byte field count, then that many fields, each made of a 1-byte
    // id, a 2-byte length and the value. The fields may come in any order, and one that is absent
    // leaves the default of UserInfo.
    UserInfo user;
    const auto uin = in.number(4);
    const auto count = in.number(1);
    if (!uin || !count) {
        return std::nullopt;
    }
    user.uin = *uin;
    for (std::uint32_t i = 0; i < *count; ++i) {
        const auto id = in.number(1);
        if (!id) {
            return std::nullopt;
        }
        switch (*id) {
            case 1: {
                auto text = in.wideString();
                if (!text) {
                    return std::nullopt;
                }
                user.nickname = *text;
                break;
            }
            case 4: {
                // The length is read to bring the position to the value. The value is not tried
                // when the length itself is missing, so one check of the result covers both reads.
                const auto length = in.number(2);
                const auto sex = length ? in.number(1) : std::nullopt;
                if (!sex) {
                    return std::nullopt;
                }
                user.sex = static_cast<std::int32_t>(*sex);
                break;
            }
            case 9: {
                const auto length = in.number(2);
                const auto stamp = length ? in.number(4) : std::nullopt;
                if (!stamp) {
                    return std::nullopt;
                }
                user.headtimestamp = *stamp;
                break;
            }
            case 200: {
                auto text = in.wideString();
                if (!text) {
                    return std::nullopt;
                }
                user.headlogo = *text;
                break;
            }
            default: {
                // A field this code does not know is stepped over by its length, so the next id is
                // still read from the right place.
                const auto length = in.number(2);
                if (!length || !in.block(*length)) {
                    return std::nullopt;
                }
                break;
            }
        }
    }
    return user;
}

}  // namespace

// Expects a result byte of 0, four bytes that are read but not used, a user count byte and then
// the users. A refused reply or one with a short header gives nothing, while a good reply that
// lists no users gives an empty vector, so callers can tell the two apart.
std::optional<std::vector<UserInfo>> parseProfileReply(const Bytes& payload) {
    ReplyReader in(payload);
    const auto result = in.number(1);
    if (!result || *result != 0) {
        return std::nullopt;
    }
    const auto reserved = in.number(4);
    const auto count = in.number(1);
    if (!reserved || !count) {
        return std::nullopt;
    }
    std::vector<UserInfo> users;
    for (std::uint32_t i = 0; i < *count; ++i) {
        auto user = readProfile(in);
        // Users have no length of their own, so once one fails to parse there is no way to find
        // where the next begins.
        if (!user) {
            // Cut short: the users read whole are kept.
            break;
        }
        users.push_back(std::move(*user));
    }
    return users;
}

// Common way out for the requests below. True means that the channel took the data, not that the
// server answered; answers come back later through onReceviceData.
bool Account::send(std::span<const std::uint8_t> payload, std::uint16_t command, std::uint8_t subcmd) {
    ProxyServer* proxy = channel();
    if (proxy == nullptr) {
        logSendFailure("account", command, subcmd, "no proxy channel");
        return false;
    }
    return proxy->sendData(payload, command, subcmd);
}

bool Account::batchQueryOtherUserInfo(const std::vector<std::uint32_t>& uins) {
    bool sent = true;
    std::size_t start = 0;
    // The body runs at least once, so an empty list still sends one query with a count of 0. With
    // 300 uins the first pass sends 255 and the second the remaining 45.
    do {
        const std::size_t count = std::min(kProfileBatch, uins.size() - start);
        Bytes payload;
        putU32(payload, 0);
        // The cast loses nothing, since count is at most kProfileBatch, the largest value a byte
        // holds.
        payload.push_back(static_cast<std::uint8_t>(count));
        for (std::size_t i = 0; i < count; ++i) {
            putU32(payload, uins[start + i]);
        }
        // The values 9, 200, 1 and 4 after the first byte match the field ids that readProfile
        // stores, so a change to the fields wanted has to be made in both places.
        payload.insert(payload.end(), {4, 9, 200, 1, 4, 0});
        // send stands before the && so that a batch which failed does not keep the later ones from
        // going out; the result is true when none failed.
        sent = send(payload, kProfileCommand, 4) && sent;
        start += count;
    } while (start < uins.size());
    return sent;
}

bool Account::createAccount(std::uint32_t sex, const std::string& name, std::uint64_t logoTimestamp) {
    // The subcommand goes both into the envelope and into send. onReceviceIMResult picks its case
    // by the one in the reply's envelope, so the two numbers must stay equal here and in the other
    // account service requests.
    rvim::account::AccountProto envelope;
    envelope.set_subcmd(1);
    auto* request = envelope.mutable_create_account_req();
    request->set_sex(sex);
    request->set_name(name);
    request->set_logo_timestamp(logoTimestamp);
    Bytes payload;
    // The && stops before send when the message cannot be serialized, so a half-built payload
    // never goes out.
    return pb::serialize(envelope, payload) == pb::SerializeStatus::Ok &&
           send(payload, kAccountServiceCommand, 1);
}

bool Account::queryAccount(std::uint64_t uin) {
    // The reply updates m_accountInfo when it is about the own uin, and the listeners then get
    // OnQueryAccount.
    rvim::account::AccountProto envelope;
    envelope.set_subcmd(2);
    envelope.mutable_query_account_req()->set_uin(uin);
    Bytes payload;
    return pb::serialize(envelope, payload) == pb::SerializeStatus::Ok &&
           send(payload, kAccountServiceCommand, 2);
}

// Asks the account service with one protobuf message for the whole list, unlike
// batchQueryOtherUserInfo, which writes its bytes by hand and splits the list. The answer arrives
// as OnBatchQueryAccountResult.
bool Account::batchQueryUserInfo(const std::vector<std::uint64_t>& uins) {
    rvim::account::AccountProto envelope;
    envelope.set_subcmd(5);
    auto* request = envelope.mutable_pull_accountinfo_req();
    for (const auto uin : uins) {
        request->add_uin_list(uin);
    }
    Bytes payload;
    return pb::serialize(envelope, payload) == pb::SerializeStatus::Ok &&
           send(payload, kAccountServiceCommand, 5);
}

bool Account::modifyAccount(const std::optional<std::string>& name,
                            const std::optional<std::string>& signature) {
    rvim::account::AccountProto envelope;
    envelope.set_subcmd(6);
    auto* request = envelope.mutable_modify_account_req();
    // An absent value leaves its field unset in the request, whereas an empty string is still set
    // and sent. m_accountInfo is not touched, neither here nor when the reply comes.
    if (name) {
        request->set_rvname(*name);
    }
    if (signature) {
        request->set_signature(*signature);
    }
    Bytes payload;
    return pb::serialize(envelope, payload) == pb::SerializeStatus::Ok &&
           send(payload, kAccountServiceCommand, 6);
}

bool Account::updateToken(std::span<const std::uint8_t> token) {
    // The text is made of 32 bytes; a shorter token would be read past its end.
    if (token.size() < kTokenBytes) {
        return false;
    }
    // Builds lower-case hex from the first 32 bytes and ignores what follows them. The leading
    // zero is kept, so byte 0x0a becomes "0a" and the text has a fixed length.
    std::string text;
    text.reserve(kTokenBytes * 2);
    for (std::size_t i = 0; i < kTokenBytes; ++i) {
        // Two digits and the terminating zero that snprintf writes.
        char digits[3];
        std::snprintf(digits, sizeof digits, "%02x", token[i]);
        text += digits;
    }
    phonesvr_protos::STokenReq request;
    request.set_token(text);
    Bytes payload;
    return pb::serialize(request, payload) == pb::SerializeStatus::Ok && send(payload, kProxyCommand, 7);
}

bool Account::reportIllContent() {
    phonesvr_protos::ReportIlligalContent request;
    request.set_uin(0);
    Bytes payload;
    return pb::serialize(request, payload) == pb::SerializeStatus::Ok && send(payload, kProxyCommand, 11);
}

bool Account::queryPushMsg(std::int32_t msgid) {
    pushsvr_protos::RetrieveMessageExtReq request;
    request.set_user_id(m_accountInfo.uin);
    request.set_msg_type(pushsvr_protos::PUSH_MSG_TYPE_ANCHOR);
    // A negative id is sent as its unsigned 32-bit form, -1 as 4294967295, and the reply handler
    // passes the id on unsigned.
    request.set_msg_id(static_cast<std::uint32_t>(msgid));
    Bytes payload;
    return pb::serialize(request, payload) == pb::SerializeStatus::Ok && send(payload, kPushCommand, 3);
}

// Code 0 has no text, so an empty result means there is nothing to show. A code without its own
// case still gets the general failure text from the default branch.
std::optional<std::string> Account::getDescriptionForIMCode(int code) {
    switch (code) {
        case 0:
            return std::nullopt;
        case 3:
            return "该RV名已经存在，请更换后重试";
        case 5:
        case 9:
        case 10:
            return "网络连接异常，请稍后重试";
        case 6:
            return "RV名过短，请更换后重试";
        case 7:
            return "RV名过长，请更换后重试";
        case 8:
            return "该RV名禁止使用，请更换后重试";
        case 11:
            return "RV名不允许以数字开头，请更换后重试";
        case 12:
            return "RV名不允许以RV开头，请更换后重试";
        case 13:
            return "RV名是保留的，请更换后重试";
        case 14:
            return "RV名今天修改次数过多，请明天重试";
        case 15:
            return "RV名中有敏感词语，请更换后重试";
        case 16:
            return "RV名中有特殊字符，请更换后重试";
        default:
            return "设置失败，请稍后重试";
    }
}

// --- Replies

bool Account::interested(std::uint32_t command) {
    // Every command that onReceviceData has a case for is listed here; a new case there needs its
    // command added here as well.
    return command == kProfileCommand || command == kAccountServiceCommand ||
           command == kProxyBroadcastCommand || command == kPushCommand || command == kDirectoryQueryCommand;
}

// Sorts by command alone and leaves the subcommand to the handlers. The return value is true even
// when a handler drops the message, so it says nothing about whether the payload could be read.
bool Account::onReceviceData(Message& message) {
    switch (message.command) {
        case kProfileCommand:
            onReceviceUserProfileResult(message);
            break;
        case kAccountServiceCommand:
            onReceviceIMResult(message);
            break;
        case kProxyBroadcastCommand:
            onReceviceProxyBroadcast(message);
            break;
        case kPushCommand:
            onRecevicePushStatusResult(message);
            break;
        default:
            break;
    }
    return true;
}

void Account::onReceviceUserProfileResult(const Message& message) {
    // Matches the subcommand that batchQueryOtherUserInfo sends.
    if (message.subcmd != 4) {
        return;
    }
    const auto users = parseProfileReply(message.payload);
    // A refused or unreadable reply ends here without a call to the listeners, so whoever waits
    // for the profiles hears nothing.
    if (!users) {
        return;
    }
    // notify calls the listeners before it returns, so capturing the local list by reference is
    // fine, but a listener that wants to keep the users must copy them. Each reply is passed on by
    // itself; the batches of one long query are not joined.
    notify([&](AccountDelegate& listener) { listener.OnBatchOtherInfoResult(*users); });
}

void Account::onReceviceIMResult(const Message& message) {
    rvim::account::AccountProto reply;
    if (!pb::parseFrom(reply, message.payload)) {
        return;
    }
    const int result = reply.result();
    // The case comes from the envelope and not from message.subcmd.
    switch (reply.subcmd()) {
        case 1: {
            // Stays empty when the reply carries no creation result, so listeners get the result
            // code either way.
            std::vector<std::string> names;
            if (reply.has_create_account_res()) {
                const auto& list = reply.create_account_res().recommand_name_list();
                names.assign(list.begin(), list.end());
            }
            notify([&](AccountDelegate& listener) { listener.onCreateAccount(result, names); });
            break;
        }
        case 2: {
            if (result == 0) {
                const auto& found = reply.query_account_res();
                // Guards the own account's record: an answer about another uin must not overwrite
                // it.
                if (found.uin() == m_accountInfo.uin) {
                    const auto& record = found.id_account();
                    // A field the server left out keeps the value stored earlier.
                    if (record.has_sex()) {
                        m_accountInfo.sex = static_cast<std::int32_t>(record.sex());
                    }
                    // Padded to their fields' length by some servers: the text ends at the first
                    // zero byte. Bytes that are not UTF-8 leave no text.
                    if (record.has_rvname()) {
                        m_accountInfo.nickname = TextUtil::utf8UpToZero(record.rvname());
                    }
                    if (record.has_signature()) {
                        m_accountInfo.signature = TextUtil::utf8UpToZero(record.signature());
                    }
                }
            }
            // Runs for failures too; m_accountInfo is then unchanged, so listeners have to look at
            // the result first.
            notify([&](AccountDelegate& listener) { listener.OnQueryAccount(result, m_accountInfo); });
            break;
        }
        case 5: {
            // Unlike the other cases, a failure here is not passed to the listeners.
            if (result != 0) {
                break;
            }
            std::vector<UserInfo> users;
            for (const auto& entry : reply.pull_accountinfo_res().info_list()) {
                UserInfo user;
                if (entry.has_uin()) {
                    user.uin = static_cast<std::uint32_t>(entry.uin());
                    if (entry.has_sex()) {
                        user.sex = entry.sex();
                    }
                    if (entry.has_rvname()) {
                        user.nickname = TextUtil::utf8Whole(entry.rvname());
                    }
                    if (entry.has_signature()) {
                        user.signature = TextUtil::utf8Whole(entry.signature());
                    }
                }
                // An entry without a uin is kept as a default UserInfo with uin 0, so the list has
                // the length and order of the reply.
                users.push_back(std::move(user));
            }
            notify([&](AccountDelegate& listener) { listener.OnBatchQueryAccountResult(users); });
            break;
        }
        case 6:
            notify([&](AccountDelegate& listener) { listener.OnModifyAccountResult(result); });
            break;
        default:
            break;
    }
}

void Account::onReceviceProxyBroadcast(const Message& message) {
    phonesvr_protos::SLoginKickOffInform inform;
    // has_uin is tested because an unset number reads as 0 by default, and m_accountInfo.uin is
    // also 0 after a logout; the comparison alone would then match.
    if (!pb::parseFrom(inform, message.payload) || !inform.has_uin() || inform.uin() != m_accountInfo.uin) {
        return;
    }
    // The session state is not changed here; the listeners are told and nothing more.
    notify([](AccountDelegate& listener) { listener.onKickByProxy(0); });
}

void Account::onRecevicePushStatusResult(const Message& message) {
    // Matches the subcommand that queryPushMsg sends.
    if (message.subcmd != 3) {
        return;
    }
    pushsvr_protos::RetrieveMessageExtResp reply;
    if (!pb::parseFrom(reply, message.payload)) {
        return;
    }
    const int result = static_cast<int>(reply.result());
    const auto user = static_cast<std::uint32_t>(reply.user_id());
    const std::uint32_t msgid = reply.msg_id();
    // The result code is passed on whatever its value, together with the user and message id from
    // the reply, which are not compared with the own uin or the id asked for.
    notify([&](AccountDelegate& listener) { listener.onQueryPushStatus(result, user, msgid); });
}

}  // namespace core
