#pragma once
// Base of every TLV record of the login protocol: u16 tag, u16 value length, value (big-endian).
// Records are plain values owned by one protocol engine and used on its queue only.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "login/PloginBytes.h"

namespace login {

// The key under which engines file records: "0x%x", lower case, no leading zeros.
std::string tlvTagString(std::uint16_t tag);

class PloginTlv {
public:
    explicit PloginTlv(std::uint16_t tag = 0) : m_wTlvT(tag) {}
    virtual ~PloginTlv() = default;
    PloginTlv(const PloginTlv&) = delete;
    PloginTlv& operator=(const PloginTlv&) = delete;

    std::uint16_t wTlvT() const { return m_wTlvT; }
    void setWTlvT(std::uint16_t tag) { m_wTlvT = tag; }
    std::string getTlvTagString() const { return tlvTagString(m_wTlvT); }

    // A new record of the same class and tag whose fields are empty: values are never carried over.
    [[nodiscard]] virtual std::unique_ptr<PloginTlv> copy() const;

    // Appends tag, u16 value length and value. -1 (nothing appended) for a record that is never
    // sent, or when the value or one of its counted parts does not fit its u16 length.
    [[nodiscard]] int encode(std::vector<std::uint8_t>& out) const;

    // Reads the value length and the value from a record list whose cursor stands right after the
    // tag. On success the cursor stands after the whole value, whatever the record read of it.
    // Returns 0, -1 when the value is short or malformed, or a record's own negative code; on a
    // value length beyond the list nothing is consumed.
    [[nodiscard]] virtual int decode(ReadCursor& list);

    // Value length of the last decode.
    std::uint16_t wTlvL() const { return m_wTlvL; }
    // The log line for a failed decode: tag and lengths only. Values can hold session keys, so no
    // record bytes are ever logged.
    std::string decodeFailureText(std::size_t listLeft) const;

protected:
    // The value bytes; the base record is never sent and refuses.
    [[nodiscard]] virtual int encodeValue(std::vector<std::uint8_t>& value) const;
    // Reads fields from a cursor bounded by the value; the base record keeps nothing.
    [[nodiscard]] virtual int decodeValue(ReadCursor& value);

private:
    std::uint16_t m_wTlvT;
    std::uint16_t m_wTlvL = 0;
};

// Gives each record class its copy(): a fresh record of the class with the same tag.
template <typename Self, typename Base = PloginTlv>
class PloginTlvRecord : public Base {
public:
    using Base::Base;
    [[nodiscard]] std::unique_ptr<PloginTlv> copy() const override {
        auto record = std::make_unique<Self>();
        record->setWTlvT(this->wTlvT());
        return record;
    }
};

}  // namespace login

// A record field with its getter (the field's name) and setter ("set" and the capitalised name).
// Leaves the class in private access.
#define PLOGIN_TLV_FIELD(Type, name, Name) \
public:                                    \
    const Type& name() const {             \
        return m_##name;                   \
    }                                      \
    void set##Name(Type value) {           \
        m_##name = std::move(value);       \
    }                                      \
                                           \
private:                                   \
    Type m_##name{};
