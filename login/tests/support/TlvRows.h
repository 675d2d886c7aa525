#pragma once
// Table rows for record tests: a reply row decodes known bytes through the factory and checks the
// fields; a request row encodes a filled record and compares with known bytes.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "FixedPlatform.h"
#include "Hex.h"
#include "login/PloginTlvFactory.h"
#include "login/PloginTlvRecords.h"

namespace login::testing {

struct ReplyRow {
    const char* name;
    std::string bytes;  // hex of one whole record: tag, length, value
    int result;
    std::function<void(const PloginTlv&)> check = nullptr;
};

// Each row decodes on its own factory (or a shared platform, to see what a record stored there);
// a successful read must end exactly at the end of the record.
inline void runReplyRows(const std::vector<ReplyRow>& rows, FixedPlatformInfo* shared = nullptr) {
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        FixedPlatformInfo own;
        FixedPlatformInfo& platform = shared != nullptr ? *shared : own;
        const FixedWording wording;
        const PloginTlvFactory factory(platform, wording);
        const auto bytes = fromHex(row.bytes);
        ReadCursor list(bytes);
        std::uint16_t tag = 0;
        ASSERT_EQ(buf_read_u16(list, tag), 0);
        auto record = factory.initTlvWithTag(tag);
        EXPECT_EQ(record->decode(list), row.result);
        if (row.result == 0) {
            EXPECT_EQ(list.remaining(), 0u) << "a read ends at the end of the value";
        }
        if (row.check) {
            row.check(*record);
        }
    }
}

template <typename T>
const T& as(const PloginTlv& record) {
    const auto* typed = dynamic_cast<const T*>(&record);
    if (typed == nullptr) {
        throw std::bad_cast();
    }
    return *typed;
}

struct RequestRow {
    const char* name;
    std::function<std::unique_ptr<PloginTlv>()> make;
    std::string bytes;  // hex of the whole encoded record
};

inline void runRequestRows(const std::vector<RequestRow>& rows) {
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<std::uint8_t> out;
        ASSERT_EQ(row.make()->encode(out), 0);
        EXPECT_EQ(out, fromHex(row.bytes));
    }
}

template <typename T>
std::unique_ptr<T> record(std::function<void(T&)> fill) {
    auto r = std::make_unique<T>();
    fill(*r);
    return r;
}

}  // namespace login::testing
