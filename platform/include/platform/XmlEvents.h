#pragma once
// An event-driven XML reader: start tags with their attributes, the document's start and end, and
// errors, handed to a handler as the bytes are read. Nothing of the document is kept. External
// entities and network access are never loaded.

#include <cstdint>
#include <span>
#include <string_view>

namespace platform {

struct XmlAttribute {
    std::string_view name;
    std::string_view value;
};

// Every callback is optional. The views live only for the call.
class XmlEventHandler {
public:
    virtual ~XmlEventHandler() = default;
    virtual void startDocument() {}
    virtual void startElement(std::string_view /*name*/, std::span<const XmlAttribute> /*attributes*/) {}
    // Also after an error: what was read so far is complete.
    virtual void endDocument() {}
    // Once, for the first error; reading stops there.
    virtual void error(std::string_view /*message*/) {}
};

// Answers whether the document was read to its end without error. Documents past 2 GiB are
// refused with an error.
[[nodiscard]] bool parseXmlEvents(std::span<const std::uint8_t> document, XmlEventHandler& handler);

}  // namespace platform
