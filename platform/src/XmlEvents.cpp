/*
 * Parses a whole XML document from memory with libxml2 and passes document and element starts, the
 * document end and errors to an XmlEventHandler. The parser carries a pointer to a session on the
 * stack of parseXmlEvents, and the callbacks find the handler through it. Two flags in the session
 * limit the handler to one error and one endDocument, whether these come from the library or from
 * the checks after parsing.
 */
#include "platform/XmlEvents.h"

#include <libxml/parser.h>
#include <libxml/xmlerror.h>

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace platform {

namespace {

struct XmlEventsSession {
    XmlEventHandler* handler = nullptr;
    bool failed = false;
    bool ended = false;
    // Kept between elements so its storage is reused; each start tag clears it first.
    std::vector<XmlAttribute> attributes;

    // Only the first message is passed on, so later errors caused by the same fault stay silent.
    void fail(std::string_view message) {
        if (!failed) {
            failed = true;
            handler->error(message);
        }
    }
};

// Works only when the context is the parser itself and _private is set, both of which
// parseXmlEvents arranges before feeding any input.
XmlEventsSession& sessionOf(void* context) {
    auto* parser = static_cast<xmlParserCtxtPtr>(context);
    return *static_cast<XmlEventsSession*>(parser->_private);
}

// Makes no copy. The view points into the parser's memory, so a handler must copy the names and
// values it wants to keep after its callback returns.
std::string_view viewOf(const xmlChar* text) {
    return text == nullptr ? std::string_view{} : std::string_view(reinterpret_cast<const char*>(text));
}

void xmlEventsStartDocument(void* context) {
    sessionOf(context).handler->startDocument();
}

void xmlEventsEndDocument(void* context) {
    auto& session = sessionOf(context);
    if (!session.ended) {
        session.ended = true;
        session.handler->endDocument();
    }
}

void xmlEventsStartElement(void* context, const xmlChar* name, const xmlChar** attributes) {
    auto& session = sessionOf(context);
    if (session.failed) {
        return;
    }
    session.attributes.clear();
    // The array alternates names and values and ends with a null name; it is null when there are
    // no attributes. For x="1" y="2" it holds x, 1, y, 2, null and gives two entries.
    for (const xmlChar** at = attributes; at != nullptr && at[0] != nullptr; at += 2) {
        session.attributes.push_back({viewOf(at[0]), viewOf(at[1])});
    }
    session.handler->startElement(viewOf(name), session.attributes);
}

void xmlEventsError(void* context, const char* format, ...) {
    // vsnprintf cuts longer messages to 255 characters plus the terminator.
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    sessionOf(context).fail(text);
}

void xmlEventsWarning(void* /*context*/, const char* /*format*/, ...) {}

void xmlEventsQuiet(void* /*context*/, const char* /*format*/, ...) {}

// The library's own messages (encoding errors, for one) go to standard error unless a handler is
// set; this thread's handler is swapped for a silent one while a document is read.
class QuietLibraryMessages {
public:
    // The context is saved along with the handler because the library sets the two as a pair, and
    // the destructor must put both back.
    QuietLibraryMessages() : m_context(xmlGenericErrorContext), m_handler(xmlGenericError) {
        xmlSetGenericErrorFunc(nullptr, xmlEventsQuiet);
    }
    ~QuietLibraryMessages() { xmlSetGenericErrorFunc(m_context, m_handler); }
    QuietLibraryMessages(const QuietLibraryMessages&) = delete;
    QuietLibraryMessages& operator=(const QuietLibraryMessages&) = delete;

private:
    void* m_context;
    xmlGenericErrorFunc m_handler;
};

struct ParserFree {
    void operator()(xmlParserCtxtPtr parser) const {
        // xmlFreeParserCtxt does not free the document, so it is freed here first; xmlFreeDoc
        // accepts null.
        xmlFreeDoc(parser->myDoc);
        parser->myDoc = nullptr;
        xmlFreeParserCtxt(parser);
    }
};

}  // namespace

bool parseXmlEvents(std::span<const std::uint8_t> document, XmlEventHandler& handler) {
    XmlEventsSession session;
    session.handler = &handler;
    // xmlParseChunk takes its length as an int. This early return reports an error without
    // startDocument or endDocument.
    if (document.size() > static_cast<std::size_t>(INT_MAX)) {
        handler.error("document too large");
        return false;
    }
    // Declared before the parser, so it is destroyed after it and the library stays quiet during
    // cleanup too.
    const QuietLibraryMessages quiet;
    xmlSAXHandler sax{};
    // The first-generation interface: start tags come with name and value pairs.
    sax.startDocument = xmlEventsStartDocument;
    sax.endDocument = xmlEventsEndDocument;
    sax.startElement = xmlEventsStartElement;
    sax.warning = xmlEventsWarning;
    sax.error = xmlEventsError;
    sax.fatalError = xmlEventsError;
    std::unique_ptr<xmlParserCtxt, ParserFree> parser(
        xmlCreatePushParserCtxt(&sax, nullptr, nullptr, 0, nullptr));
    if (!parser) {
        handler.error("no memory for the parser");
        return false;
    }
    parser->_private = &session;
    // The callbacks reach the session through the parser itself.
    parser->userData = parser.get();
    xmlCtxtUseOptions(parser.get(), XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    // The final argument, 1, marks this as the last chunk, so a document that stops halfway is an
    // error rather than a wait for more input.
    const int code = xmlParseChunk(parser.get(), reinterpret_cast<const char*>(document.data()),
                                   static_cast<int>(document.size()), 1);
    const bool wellFormed = code == 0 && parser->wellFormed != 0 && !session.failed;
    if (!wellFormed) {
        // Gives the handler an error even if no callback reported one; if one did, fail ignores
        // this call.
        session.fail("malformed document");
    }
    // Covers parses that stopped before the library announced the end.
    if (!session.ended) {
        session.ended = true;
        handler.endDocument();
    }
    return wellFormed;
}

}  // namespace platform
