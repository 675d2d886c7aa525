/*
 * Plays the device-lock service behind a transfer peer: it takes one request packet, checks it
 * against the script and builds the reply packet. Each request is recorded with the first problem
 * found, before the script decides between silence, a refusal code and an answer. The request type
 * picks the reply's records, and a result record leads them. The last sequence number carries over
 * from request to request under m_mutex, so the order of requests matters.
 */
#include "RoleWire.h"
#include "peers/TransferRoles.h"

namespace peers {

using role::Reader;
using role::Writer;
using Bytes = std::vector<std::uint8_t>;

namespace {

void record(Writer& w, std::uint16_t tag, const Bytes& value) {
    w.number(tag, 2);
    w.counted(value, 2);
}

// The encoded form of a text, for comparing with a record's raw value, length field included.
Bytes textField(const std::string& text) {
    Writer w;
    w.text(text, 2);
    return w.out;
}

}  // namespace

DevLockRolePeer::DevLockRolePeer(Script script) : m_script(std::move(script)) {}

TransferRoleHandler DevLockRolePeer::handler() {
    // The handler holds a plain pointer to this object, which must outlive it.
    return [this](const TransferRequest& request) { return handle(request); };
}

std::vector<DevLockRolePeer::Seen> DevLockRolePeer::seen() const {
    std::lock_guard lock(m_mutex);
    return m_seen;
}

// Holds the lock throughout, so that the sequence check and the order in m_seen agree even if
// requests come in parallel.
TransferAnswer DevLockRolePeer::handle(const TransferRequest& request) {
    std::lock_guard lock(m_mutex);
    const Script& s = m_script;
    const Bytes& p = request.payload;
    Seen seen;
    Reader r{p};
    const auto stx = r.number(1);
    const auto length = r.number(2);
    const auto uin = r.number(4);
    r.number(2);
    seen.type = static_cast<std::uint16_t>(r.number(2));
    seen.appid = static_cast<std::uint32_t>(r.number(4));
    r.take(12);
    seen.seq = static_cast<std::uint32_t>(r.number(4));
    r.take(8);
    const auto lang = r.number(2);
    r.number(2);
    const auto version = r.number(2);
    r.take(2 + 64);
    const auto count = r.number(2);
    // Stops at the first failed read; a cut packet could otherwise claim up to 65535 records. A
    // repeated tag keeps its last value.
    for (std::uint64_t i = 0; i < count && !r.bad; ++i) {
        const auto tag = static_cast<std::uint16_t>(r.number(2));
        seen.tlvs[tag] = r.counted(2);
    }
    // The records must end exactly one byte before the end, where the 0x03 stands: a 120-byte
    // packet needs length 120 and a read position of 119.
    if (r.bad || stx != 0x02 || p.empty() || p.back() != 0x03 || length != p.size() ||
        r.pos != p.size() - 1) {
        seen.problem = "bad packet";
    } else if (version != 1) {
        seen.problem = "version";
    } else if (m_lastSeq && seen.seq <= *m_lastSeq) {
        seen.problem = "sequence";
    }
    m_lastSeq = seen.seq;
    // Type 7 carries no app info check; the others must show the scripted ticket and guid in
    // record 2.
    if (seen.problem.empty() && seen.type != 7) {
        const auto it = seen.tlvs.find(2);
        Reader info{it != seen.tlvs.end() ? it->second : Bytes{}};
        info.number(8);
        const Bytes key = info.counted(2);
        const Bytes guid = info.counted(2);
        if (it == seen.tlvs.end() || info.bad || key != s.tgt || guid != s.guid) {
            seen.problem = "app info";
        }
    }
    // Types 7 and 8 must bring back the signature that the type 5 reply gave out in record 8. Type
    // 7 also needs a record 5, whose content isn't compared.
    if (seen.problem.empty() && (seen.type == 7 || seen.type == 8) &&
        (seen.tlvs.count(8) == 0 || seen.tlvs.at(8) != s.querySig ||
         (seen.type == 7 && seen.tlvs.count(5) == 0))) {
        seen.problem = "query signature";
    }
    m_seen.push_back(seen);
    if (s.silent) {
        return TransferAnswer::silence();
    }
    if (!seen.problem.empty()) {
        return TransferAnswer::ofCode(16);
    }

    std::uint32_t result = s.result;
    std::vector<std::pair<std::uint16_t, Bytes>> records;
    if (seen.type == 5) {
        Writer setup;
        setup.number(1, 4);
        setup.number(1, 1);
        setup.text("protect", 2);
        setup.text("", 2);
        setup.text("", 2);
        setup.number(0, 2);
        setup.text("", 2);
        records.emplace_back(3, setup.out);
        if (!s.omitPhone) {
            Writer phone;
            phone.text("86", 2);
            phone.text(s.phone, 2);
            phone.number(1, 4);
            phone.number(5, 2);
            phone.number(60, 2);
            records.emplace_back(4, phone.out);
        }
        records.emplace_back(8, s.querySig);
        if (!s.omitKey) {
            records.emplace_back(0xb, s.sppKey);
        }
        if (!s.omitGuide) {
            Writer guide;
            guide.number(2, 2);
            guide.text("guide", 2);
            guide.number(0, 2);
            guide.text("", 2);
            records.emplace_back(0xe, guide.out);
        }
        records.emplace_back(0x12, Bytes(s.guideText.begin(), s.guideText.end()));
    } else if (seen.type == 7) {
        records.emplace_back(6, Bytes{0, 5, 0, 60});
    } else if (seen.type == 8 && result == 0) {
        const auto code = seen.tlvs.find(7);
        const auto key = seen.tlvs.find(0xb);
        const bool codeOk = code != seen.tlvs.end() && code->second == textField(s.smsCode);
        const bool keyOk = key != seen.tlvs.end() && key->second == s.sppKey;
        result = codeOk || keyOk ? 0 : 1209;
    }
    Writer rsp;
    rsp.number(result, 4);
    rsp.number(0, 4);
    rsp.text(result == 0 ? "" : s.title, 2);
    rsp.text(result == 0 ? "" : s.message, 2);
    rsp.number(result == 0 ? 0 : 1, 2);
    rsp.text(result == 0 ? "" : s.link, 2);
    // Put in front and before the count is written, so it is counted too: a type 5 reply with
    // nothing omitted has 7 records.
    records.insert(records.begin(), {1, rsp.out});

    Writer body;
    body.number(records.size(), 2);
    for (const auto& [tag, value] : records) {
        record(body, tag, value);
    }
    Writer out;
    out.number(0x02, 1);
    // 111 bytes stand before the body and the end mark adds one, so a 20-byte body gives 132.
    out.number(112 + body.out.size(), 2);
    out.number(uin, 4);
    out.number(0, 2);
    out.number(seen.type, 2);
    out.number(s.replyAppid.value_or(seen.appid), 4);
    out.raw(Bytes(12, 0));
    out.number(seen.seq, 4);
    out.number(0, 8);
    out.number(lang, 2);
    out.number(0, 2);
    out.number(1, 2);
    out.number(0, 2);
    out.raw(Bytes(64, 0));
    out.raw(body.out);
    out.number(0x03, 1);
    return TransferAnswer::ofData(out.out);
}

}  // namespace peers
