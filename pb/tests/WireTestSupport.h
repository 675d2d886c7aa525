// Shared pieces of the message tests: field comparison that works for full and lite classes.
#pragma once

#include <string>
#include <type_traits>

#include <google/protobuf/message.h>
#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>

#include "Hex.h"

namespace pb::test {

// The runtime keeps bytes it does not recognise: a full class as a field set, a lite class as
// raw bytes. Either way they must be gone for a message to hold exactly its known fields.
template <class T>
bool hasUnknownFields(const T& message) {
    return !message.unknown_fields().empty();
}

// Same known fields, presence included, and nothing unrecognised in `actual`.
template <class T>
testing::AssertionResult sameFields(const T& actual, const T& expected) {
    if (hasUnknownFields(actual)) {
        return testing::AssertionFailure() << "unrecognised fields remain in " << actual.GetTypeName();
    }
    if constexpr (std::is_base_of_v<google::protobuf::Message, T>) {
        std::string differences;
        google::protobuf::util::MessageDifferencer differencer;
        differencer.ReportDifferencesToString(&differences);
        if (!differencer.Compare(expected, actual)) {
            return testing::AssertionFailure() << differences;
        }
    } else {
        // Lite classes have no reflection. Without unrecognised bytes, equal encodings of the
        // same type mean equal fields.
        const std::string want = expected.SerializePartialAsString();
        const std::string got = actual.SerializePartialAsString();
        if (want != got) {
            return testing::AssertionFailure()
                   << "fields encode as " << toHex(got) << ", expected " << toHex(want);
        }
    }
    return testing::AssertionSuccess();
}

}  // namespace pb::test
