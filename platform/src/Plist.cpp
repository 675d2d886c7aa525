/*
 * Converts between libplist's node trees and PlistValue, and reads and writes property-list files
 * on top of that. Parsing goes from bytes to a node tree, with a detour through XML for binary
 * input, and then recursively to values; writing builds a tree, renders it as XML and replaces the
 * file. Trees and library-made text are held by unique_ptr from the moment they are received, so
 * early returns free them. Anything that cannot be converted makes the whole parse fail with
 * BadFormat.
 */
#include "platform/Plist.h"
#include "StoreFile.h"
#include "platform/HomeFiles.h"

#include <plist/plist.h>

#include <limits>
#include <memory>

namespace platform {

namespace {

// Seconds between 1970-01-01 and 2001-01-01, the epoch of property-list dates.
constexpr std::int64_t kPlistEpoch = 978307200;

// The deepest nesting read: deeper files are refused rather than risk the stack.
constexpr int kMaxDepth = 64;

// Freeing a node frees its children too, so only the root of a tree may be owned this way.
struct PlistFree {
    void operator()(plist_t node) const { plist_free(node); }
};
using PlistNode = std::unique_ptr<std::remove_pointer_t<plist_t>, PlistFree>;

// Text made by libplist has to go back to libplist's own release function.
struct XmlFree {
    void operator()(char* text) const { plist_to_xml_free(text); }
};

// Converts a node and everything below it, and borrows the node without freeing it. The root has
// depth 0, so a value 64 levels down is still read and one at 65 makes the result false. A false
// from any level is passed up, and no partial array or dictionary is stored in out.
bool fromNode(plist_t node, PlistValue& out, int depth) {
    if (depth > kMaxDepth) {
        return false;
    }
    switch (plist_get_node_type(node)) {
        case PLIST_BOOLEAN: {
            std::uint8_t value = 0;
            plist_get_bool_val(node, &value);
            out = PlistValue(value != 0);
            return true;
        }
        case PLIST_UINT: {
            std::uint64_t value = 0;
            plist_get_uint_val(node, &value);
            // Negative integers come back in two's complement.
            out = PlistValue(static_cast<std::int64_t>(value));
            return true;
        }
        case PLIST_REAL: {
            double value = 0;
            plist_get_real_val(node, &value);
            out = PlistValue(value);
            return true;
        }
        case PLIST_STRING:
        case PLIST_KEY: {
            std::uint64_t length = 0;
            const char* text = plist_get_string_ptr(node, &length);
            // Building from pointer and length keeps zero bytes inside the text; a null pointer
            // gives an empty string.
            out = PlistValue(std::string(text != nullptr ? text : "", text != nullptr ? length : 0));
            return true;
        }
        case PLIST_DATA: {
            std::uint64_t length = 0;
            const char* bytes = plist_get_data_ptr(node, &length);
            // For a null pointer both ends are null, which is a valid empty range.
            out = PlistValue(PlistData(bytes, bytes + (bytes != nullptr ? length : 0)));
            return true;
        }
        case PLIST_DATE: {
            std::int32_t seconds = 0;
            std::int32_t micros = 0;
            plist_get_date_val(node, &seconds, &micros);
            // The library counts from 2001, PlistDate from 1970: a stored 0 becomes 978307200
            // seconds. Widening to 64 bits before the addition avoids overflow for late dates.
            out = PlistValue(PlistDate{std::chrono::seconds(std::int64_t{seconds} + kPlistEpoch) +
                                       std::chrono::microseconds(micros)});
            return true;
        }
        case PLIST_ARRAY: {
            PlistArray array;
            const std::uint32_t size = plist_array_get_size(node);
            for (std::uint32_t i = 0; i < size; ++i) {
                PlistValue item;
                if (!fromNode(plist_array_get_item(node, i), item, depth + 1)) {
                    return false;
                }
                array.push_back(std::move(item));
            }
            out = PlistValue(std::move(array));
            return true;
        }
        case PLIST_DICT: {
            PlistDict dict;
            plist_dict_iter iter = nullptr;
            plist_dict_new_iter(node, &iter);
            // The caller has to free the iterator, which libplist allocates with malloc.
            std::unique_ptr<void, decltype(&std::free)> iterOwner(iter, &std::free);
            for (;;) {
                char* key = nullptr;
                plist_t value = nullptr;
                plist_dict_next_item(node, iter, &key, &value);
                // The key is a copy that belongs to the caller, unlike the value, which stays part
                // of the tree. Taking ownership before the end test frees the key on every way
                // out.
                std::unique_ptr<char, decltype(&std::free)> keyOwner(key, &std::free);
                // A null value marks the end of the dictionary.
                if (value == nullptr) {
                    break;
                }
                PlistValue item;
                if (key == nullptr || !fromNode(value, item, depth + 1)) {
                    return false;
                }
                dict.insert_or_assign(key, std::move(item));
            }
            out = PlistValue(std::move(dict));
            return true;
        }
        // Kinds without a PlistValue counterpart, such as UIDs, make the whole list unreadable
        // rather than being dropped silently.
        default:
            return false;
    }
}

// Builds a new tree that the caller owns. Children are released into their parent, which frees
// them from then on; keeping them owned here as well would free them twice.
PlistNode toNode(const PlistValue& value) {
    switch (value.kind()) {
        case PlistValue::Kind::Boolean:
            return PlistNode(plist_new_bool(*value.as<bool>() ? 1 : 0));
        case PlistValue::Kind::Integer:
            // A negative number goes in as its two's complement: -1 becomes 18446744073709551615,
            // and the cast in fromNode turns it back into -1.
            return PlistNode(plist_new_uint(static_cast<std::uint64_t>(*value.as<std::int64_t>())));
        case PlistValue::Kind::Real:
            return PlistNode(plist_new_real(*value.as<double>()));
        case PlistValue::Kind::Text:
            return PlistNode(plist_new_string(value.as<std::string>()->c_str()));
        case PlistValue::Kind::Data: {
            const auto& bytes = *value.as<PlistData>();
            return PlistNode(plist_new_data(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        }
        case PlistValue::Kind::Date: {
            const auto since = value.as<PlistDate>()->sinceEpoch;
            // Rounding down keeps the microseconds from going negative before 1970: -0.25 s splits
            // into -1 s and 750000 µs, where truncation would give 0 s and -250000 µs.
            const auto seconds = std::chrono::floor<std::chrono::seconds>(since);
            const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(since - seconds);
            return PlistNode(plist_new_date(static_cast<std::int32_t>(seconds.count() - kPlistEpoch),
                                            static_cast<std::int32_t>(micros.count())));
        }
        case PlistValue::Kind::Array: {
            PlistNode array(plist_new_array());
            for (const auto& item : *value.as<PlistArray>()) {
                plist_array_append_item(array.get(), toNode(item).release());
            }
            return array;
        }
        case PlistValue::Kind::Dict:
            break;
    }
    // Dictionaries are built after the switch so that the function returns a node on every path.
    PlistNode dict(plist_new_dict());
    for (const auto& [key, item] : *value.as<PlistDict>()) {
        plist_dict_set_item(dict.get(), key.c_str(), toNode(item).release());
    }
    return dict;
}

// libplist asserts, and so ends the process, when it hands out a dictionary key that holds a zero
// byte, which a binary list can carry. A binary list is therefore read through its XML form, as the
// library writes it: a key there ends at its zero byte, and dates keep whole seconds, as in every
// list written here.
PlistNode throughXml(PlistNode binary) {
    char* xml = nullptr;
    std::uint32_t length = 0;
    plist_to_xml(binary.get(), &xml, &length);
    std::unique_ptr<char, XmlFree> owner(xml);
    // A null result reaches parsePlist as an empty root and is reported there as BadFormat.
    if (xml == nullptr) {
        return nullptr;
    }
    plist_t raw = nullptr;
    plist_from_memory(xml, length, &raw);
    return PlistNode(raw);
}

}  // namespace

// Values of different kinds are never equal, so integer 1 differs from real 1.0. Once the kinds
// match, each as call below asks for the kind actually held and can be dereferenced. Arrays and
// dictionaries come back here for their elements.
bool operator==(const PlistValue& a, const PlistValue& b) {
    if (a.kind() != b.kind()) {
        return false;
    }
    switch (a.kind()) {
        case PlistValue::Kind::Boolean:
            return *a.as<bool>() == *b.as<bool>();
        case PlistValue::Kind::Integer:
            return *a.as<std::int64_t>() == *b.as<std::int64_t>();
        case PlistValue::Kind::Real:
            return *a.as<double>() == *b.as<double>();
        case PlistValue::Kind::Text:
            return *a.as<std::string>() == *b.as<std::string>();
        case PlistValue::Kind::Data:
            return *a.as<PlistData>() == *b.as<PlistData>();
        case PlistValue::Kind::Date:
            return *a.as<PlistDate>() == *b.as<PlistDate>();
        case PlistValue::Kind::Array:
            return *a.as<PlistArray>() == *b.as<PlistArray>();
        case PlistValue::Kind::Dict:
            break;
    }
    return *a.as<PlistDict>() == *b.as<PlistDict>();
}

Result<PlistValue, StorageError> parsePlist(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) {
        // Empty input counts as an empty dictionary, so a file of zero bytes reads as having no
        // entries instead of as damaged.
        return PlistValue(PlistDict{});
    }
    // libplist takes a 32-bit length. Without this check the casts below would cut a size of
    // 4294967297 down to 1, and only the first byte would be parsed.
    if (bytes.size() > std::numeric_limits<std::uint32_t>::max()) {
        return fail(StorageError::BadFormat);
    }
    plist_t raw = nullptr;
    plist_from_memory(reinterpret_cast<const char*>(bytes.data()), static_cast<std::uint32_t>(bytes.size()),
                      &raw);
    PlistNode root(raw);
    // The test looks at the original bytes, since the parsed tree no longer tells which format it
    // came from.
    if (root && plist_is_binary(reinterpret_cast<const char*>(bytes.data()),
                                static_cast<std::uint32_t>(bytes.size())) != 0) {
        root = throughXml(std::move(root));
    }
    PlistValue value;
    if (!root || !fromNode(root.get(), value, 0)) {
        return fail(StorageError::BadFormat);
    }
    return value;
}

Result<std::string, StorageError> toXmlPlist(const PlistValue& value) {
    PlistNode root = toNode(value);
    char* xml = nullptr;
    std::uint32_t length = 0;
    plist_to_xml(root.get(), &xml, &length);
    std::unique_ptr<char, XmlFree> owner(xml);
    if (xml == nullptr) {
        return fail(StorageError::BadFormat);
    }
    // The text is copied by length before owner frees the library's buffer.
    return std::string(xml, length);
}

Result<PlistDict, StorageError> readPlistDict(const std::filesystem::path& path) {
    auto bytes = readFile(path, homefile::kPropertyList);
    if (!bytes.ok()) {
        return fail(bytes.error());
    }
    auto value = parsePlist(bytes.value());
    if (!value.ok()) {
        return fail(value.error());
    }
    if (auto* dict = value.value().as<PlistDict>()) {
        // The dictionary is moved out of the local result, which is not used again.
        return std::move(*dict);
    }
    // A well-formed list whose root is an array or a single value is refused too.
    return fail(StorageError::BadFormat);
}

Result<PlistDict, StorageError> readPlistStore(const std::filesystem::path& path, std::string_view component,
                                               std::string_view what) {
    return detail::readStore(path, {component, what});
}

Result<void, StorageError> writePlist(const std::filesystem::path& path, const PlistValue& value,
                                      mode_t mode) {
    // The whole text is made before the file is touched, so a value that cannot be rendered leaves
    // the old file as it was.
    auto xml = toXmlPlist(value);
    if (!xml.ok()) {
        return fail(xml.error());
    }
    const auto& text = xml.value();
    return writeFileAtomically(
        path, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), mode);
}

}  // namespace platform
