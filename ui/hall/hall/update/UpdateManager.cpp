/*
 * Asks the update server over HTTP whether a new version exists and tells a delegate the outcome.
 * A query builds an XML request, posts it, strips the length-prefixed head from the reply and
 * parses the XML behind it. A check whose status is nonzero leads to a second, full query for the
 * same delegate, so that caller hears once, after the details are in. m_status records which kind
 * of query is running, and one request at a time is tracked in m_request.
 */
#include "hall/update/UpdateManager.h"
#include "hall/update/UpdateController.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cctype>
#include <charconv>
#include <cstdio>
#include <limits>
#include <string_view>

namespace hall {

namespace {

constexpr const char* kDeclaration = R"(<?xml version="1.0" encoding="utf-8"?>)";
constexpr const char* kModuleGuid = "{7A1E2C90-3B6F-4D8A-9E21-6C0F5B3A7D12}";
// Bytes taken by the length at the start of a reply; that length counts these bytes too.
constexpr std::size_t kLengthField = 2;

struct DocFree {
    void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};
using DocPtr = std::unique_ptr<xmlDoc, DocFree>;

struct BufferFree {
    void operator()(xmlBuffer* buffer) const { xmlBufferFree(buffer); }
};

const xmlChar* x(const char* text) {
    return reinterpret_cast<const xmlChar*>(text);
}

// xmlNewTextChild escapes characters such as & and < in the text, which xmlNewChild would take as
// markup for entities.
void child(xmlNode* parent, const char* name, const std::string& text) {
    xmlNewTextChild(parent, nullptr, x(name), x(text.c_str()));
}

bool named(const xmlNode* node, const char* name) {
    return node != nullptr && node->name != nullptr && xmlStrcmp(node->name, x(name)) == 0;
}

// The content of the element's first child node; empty without one.
std::string textOf(const xmlNode* element) {
    if (element == nullptr || element->children == nullptr) {
        return {};
    }
    // libxml2 allocates this string, so it is copied and then released with xmlFree. Only the
    // first child is read: an element holding text followed by a CDATA section yields just the
    // text.
    xmlChar* content = xmlNodeGetContent(element->children);
    if (content == nullptr) {
        return {};
    }
    std::string text(reinterpret_cast<const char*>(content));
    xmlFree(content);
    return text;
}

// The leading decimal integer (optional sign, leading blanks skipped), 0 without one; held to
// the 32-bit range.
std::int32_t integerOf(const std::string& text) {
    std::size_t start = 0;
    while (start < text.size() && std::isspace(static_cast<unsigned char>(text[start])) != 0) {
        ++start;
    }
    bool negative = false;
    if (start < text.size() && (text[start] == '+' || text[start] == '-')) {
        negative = text[start] == '-';
        ++start;
    }
    long long value = 0;
    for (std::size_t i = start; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])) != 0;
         ++i) {
        value = value * 10 + (text[i] - '0');
        // Checked after each digit, so value cannot overflow its wider type. "2147483648" gives
        // the maximum, and "-2147483648" also stops here but gives the minimum, which is its exact
        // value. Text after the digits is ignored: " -12abc" gives -12.
        if (value > std::numeric_limits<std::int32_t>::max()) {
            return negative ? std::numeric_limits<std::int32_t>::min()
                            : std::numeric_limits<std::int32_t>::max();
        }
    }
    return static_cast<std::int32_t>(negative ? -value : value);
}

// "result" whose first child node is "code".
bool readResult(const xmlNode* node, UpdateAnswer& answer) {
    if (!named(node, "result") || !named(node->children, "code")) {
        return false;
    }
    answer.status = integerOf(textOf(node->children));
    return true;
}

// Children may come in any order and unknown ones are skipped. When an element repeats, the last
// one wins. Fields whose element is absent stay unset, which lets onReply keep its earlier values.
void readUpdateConfig(const xmlNode* config, UpdateAnswer& answer) {
    for (const xmlNode* node = config->children; node != nullptr; node = node->next) {
        if (named(node, "strategy")) {
            answer.strategy = integerOf(textOf(node));
        } else if (named(node, "features")) {
            answer.description = textOf(node);
        } else if (named(node, "package")) {
            for (const xmlNode* item = node->children; item != nullptr; item = item->next) {
                if (named(item, "url")) {
                    answer.url = textOf(item);
                }
            }
        }
    }
}

}  // namespace

// Attaching the root to the document makes the document own the whole tree, so freeing it releases
// every node made here. The declaration is put in front by hand because just the root is dumped.
std::string updateRequestXml(int mode, std::uint32_t uin) {
    DocPtr doc(xmlNewDoc(x("1.0")));
    xmlNode* root = xmlNewNode(nullptr, x("request"));
    xmlDocSetRootElement(doc.get(), root);
    child(root, "protocol_version", "4");
    xmlNode* query = xmlNewChild(root, nullptr, x("query"), nullptr);
    child(query, "mode", std::to_string(mode));
    xmlNode* info = xmlNewChild(root, nullptr, x("client_info"), nullptr);
    xmlNode* module = xmlNewChild(info, nullptr, x("module"), nullptr);
    child(module, "guid", kModuleGuid);
    child(module, "language", "2052");
    child(module, "version", "8006");
    child(module, "pubno", "8006");
    xmlNode* os = xmlNewChild(info, nullptr, x("os"), nullptr);
    child(os, "major", "1");
    child(os, "minor", "1");
    child(os, "sp_major", "0");
    child(os, "sp_minor", "0");
    child(os, "bits", "32");
    xmlNode* identity = xmlNewChild(info, nullptr, x("identity"), nullptr);
    child(identity, "number", std::to_string(uin));
    xmlNewChild(identity, nullptr, x("richflag"), nullptr);
    // The root alone: dumping the document would put a line break after its declaration.
    std::unique_ptr<xmlBuffer, BufferFree> buffer(xmlBufferCreate());
    // The last two arguments turn off indentation, so the request body carries no added
    // whitespace. The content pointer belongs to the buffer, hence the copy into a string before
    // both are freed.
    xmlNodeDump(buffer.get(), doc.get(), root, 0, 0);
    return std::string(kDeclaration) +
           std::string(reinterpret_cast<const char*>(xmlBufferContent(buffer.get())),
                       static_cast<std::size_t>(xmlBufferLength(buffer.get())));
}

// The first two bytes give the head's full length, high byte first. A reply starting 0x00 0x05 has
// three more head bytes, and its document starts at offset 5. The result is a view into the reply,
// so the reply must outlive it.
std::optional<std::span<const std::uint8_t>> updateReplyDocument(std::span<const std::uint8_t> reply) {
    if (reply.size() < kLengthField) {
        return std::nullopt;
    }
    const std::size_t head = (std::size_t{reply[0]} << 8) | reply[1];
    // The lower bound comes first so that the subtraction cannot wrap, and the upper bound keeps
    // subspan within the reply. A head equal to the reply's size passes and yields an empty
    // document, which parseUpdateDocument refuses.
    if (head < kLengthField || head > reply.size() || head - kLengthField > kUpdateHeadLimit) {
        return std::nullopt;
    }
    auto document = reply.subspan(head);
    if (document.size() > kUpdateDocumentLimit) {
        return std::nullopt;
    }
    return document;
}

// A check stops at the first readable result, while a full query walks all children of the root
// and also gathers the update_config details. The root's own name is not tested, and a well-formed
// document without known elements still gives an answer, with its fields unset.
std::optional<UpdateAnswer> parseUpdateDocument(std::span<const std::uint8_t> document, bool checkOnly) {
    if (document.empty()) {
        return std::nullopt;
    }
    // No network, no entity substitution, no DTD loading; errors are the caller's to report.
    DocPtr doc(xmlReadMemory(reinterpret_cast<const char*>(document.data()),
                             static_cast<int>(document.size()), nullptr, nullptr,
                             XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
    if (!doc) {
        return std::nullopt;
    }
    const xmlNode* root = xmlDocGetRootElement(doc.get());
    if (root == nullptr) {
        return std::nullopt;
    }
    UpdateAnswer answer;
    for (const xmlNode* node = root->children; node != nullptr; node = node->next) {
        if (checkOnly) {
            if (readResult(node, answer)) {
                break;
            }
        } else if (!readResult(node, answer) && named(node, "update_config")) {
            readUpdateConfig(node, answer);
        }
    }
    return answer;
}

UpdateManager::UpdateManager(platform::Loop& loop, platform::HttpClient& http, std::optional<std::string> url,
                             std::function<std::uint32_t()> uin)
    : m_loop(loop), m_http(http), m_url(std::move(url)), m_uin(std::move(uin)) {}

UpdateManager::~UpdateManager() {
    // Pending callbacks capture this, so they are ended before the request is cancelled.
    m_liveness.end();
    if (m_request) {
        m_http.cancel(*m_request);
    }
}

bool UpdateManager::queryUpdateInfo(std::weak_ptr<UpdateDelegate> delegate) {
    return post(2, kUpdateModeFull, std::move(delegate));
}

bool UpdateManager::checkNeedUpdate(std::weak_ptr<UpdateDelegate> delegate) {
    return post(1, kUpdateModeCheck, std::move(delegate));
}

// A new query replaces the one in flight: the stored delegate is overwritten, so the earlier one
// gets no report. Status 1 stands for a check and 2 for a full query. True does not mean that a
// request went out, since without a URL nothing is sent.
bool UpdateManager::post(int status, int mode, std::weak_ptr<UpdateDelegate> delegate) {
    m_delegate = std::move(delegate);
    m_status = status;
    if (!m_url) {
        return true;
    }
    if (m_request) {
        m_http.cancel(*m_request);
    }
    const std::string text = getRequestXMLData(mode);
    platform::HttpRequest request;
    request.method = "POST";
    request.url = *m_url;
    request.body.assign(text.begin(), text.end());
    request.headers = {{"Content-Type", "application/xml; charset=utf-8"},
                       {"Content-Length", std::to_string(request.body.size())}};
    // One past the largest readable reply, so that a larger one is seen and refused as unreadable.
    request.maxResponseBytes = kLengthField + kUpdateHeadLimit + kUpdateDocumentLimit + 1;
    m_request =
        m_http.send(std::move(request), m_loop,
                    m_liveness.wrap([this](platform::Result<platform::HttpResponse, platform::NetError> r) {
                        // Cleared before onReply, because a delegate told there may start a new
                        // query. Clearing afterwards would lose that query's handle, and post
                        // would try to cancel a request that has already finished.
                        m_request.reset();
                        onReply(std::move(r));
                    }));
    return true;
}

// Transport errors and statuses outside 200 to 299 count as connection failures; an oversized or
// unparsable reply counts as unreadable.
void UpdateManager::onReply(platform::Result<platform::HttpResponse, platform::NetError> result) {
    if (!result.ok()) {
        report(result.error() == platform::NetError::TooLarge ? kUpdateResultUnreadable
                                                              : kUpdateResultConnection,
               kUpdateFailedText);
        return;
    }
    const platform::HttpResponse& response = result.value();
    if (response.status < 200 || response.status >= 300) {
        report(kUpdateResultConnection, kUpdateFailedText);
        return;
    }
    const bool check = m_status == 1;
    const auto document = updateReplyDocument(response.body);
    const auto answer = document ? parseUpdateDocument(*document, check) : std::nullopt;
    if (!answer) {
        report(kUpdateResultUnreadable, kUpdateFailedText);
        return;
    }
    // An answer without a status leaves the value of the previous query in place, and the check
    // below then decides on that.
    if (answer->status) {
        m_updateStatus = *answer->status;
    }
    if (check) {
        if (m_updateStatus != 0) {
            // The delegate is captured and passed on again, as the full query stores its own.
            // Nothing is reported yet; that follows when the second reply arrives.
            m_liveness.post(m_loop, [this, delegate = m_delegate] { (void)queryUpdateInfo(delegate); });
            return;
        }
    } else {
        if (answer->strategy) {
            m_updateStrategy = *answer->strategy;
        }
        if (answer->description) {
            m_updateDecription = answer->description;
        }
        if (answer->url) {
            m_updateUrl = answer->url;
        }
    }
    report(kUpdateResultOk, std::nullopt);
}

// The stored delegate is cleared before the call, since the callback may start another query that
// stores a new one. The locked pointer keeps the receiver alive meanwhile, and a receiver already
// gone is skipped.
void UpdateManager::report(int result, const std::optional<std::string>& message) {
    auto delegate = m_delegate.lock();
    m_delegate.reset();
    if (delegate) {
        delegate->onUpdateResult(result, message);
    }
}

// Frees libxml2's global state for the whole process, so it belongs at shutdown, once no thread
// uses the library any more.
void releaseXmlParser() {
    xmlCleanupParser();
}

}  // namespace hall
