/*
 * Builds a multipart/form-data body from form fields and one image, and posts it through the HTTP
 * client. uploadHeadImage first has buildHeadImageBody lay out the bytes, then wraps them in a
 * POST whose Content-Type names the same boundary that the body uses. Text that does not fit a
 * quoted header value makes the builder return nothing, and then no request goes out.
 */
#include "core/UserHeadUploader.h"

namespace core {

namespace {

constexpr std::string_view kBoundary = "AaB03x";

// A double quote would end the quoted name or filename early, and a CR or LF would end the header
// line, so text with one of them is refused, not escaped.
bool safeInHeader(std::string_view text) {
    return text.find_first_of("\"\r\n") == std::string_view::npos;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> buildHeadImageBody(const std::vector<NameValuePair>& fields,
                                                            std::string_view fileName,
                                                            std::span<const std::uint8_t> imageData) {
    if (!safeInHeader(fileName)) {
        return std::nullopt;
    }
    const std::string boundaryLine = "--" + std::string(kBoundary);
    std::string head;
    for (const auto& field : fields) {
        // Field values obey the same rule as names, so one value with a quote or line break
        // refuses the whole body.
        if (!safeInHeader(field.name) || !safeInHeader(field.value)) {
            return std::nullopt;
        }
        head += boundaryLine + "\r\n";
        head += "Content-Disposition: form-data; name=\"" + field.name + "\"\r\n\r\n";
        head += field.value + "\r\n";
    }
    head += boundaryLine + "\r\n";
    head += "Content-Disposition: form-data; name=\"MIME\"; filename=\"" + std::string(fileName) + "\"\r\n";
    head += "Content-Type: application/octet-stream\r\n";
    head += "Content-Transfer-Encoding: binary\r\n\r\n";
    // The leading CRLF ends the image part, since the raw image bytes bring no line break of their
    // own. The two dashes after the boundary mark the end of the last part.
    const std::string closing = "\r\n" + boundaryLine + "--\r\n";

    std::vector<std::uint8_t> body;
    body.reserve(head.size() + imageData.size() + closing.size());
    body.insert(body.end(), head.begin(), head.end());
    body.insert(body.end(), imageData.begin(), imageData.end());
    body.insert(body.end(), closing.begin(), closing.end());
    return body;
}

std::optional<platform::HttpClient::RequestId> uploadHeadImage(platform::HttpClient& client,
                                                               platform::Loop& deliverOn, std::string url,
                                                               const std::vector<NameValuePair>& fields,
                                                               std::string_view fileName,
                                                               std::span<const std::uint8_t> imageData,
                                                               platform::HttpClient::StreamHandler handler) {
    auto body = buildHeadImageBody(fields, fileName, imageData);
    if (!body) {
        return std::nullopt;
    }
    platform::HttpRequest request;
    request.method = "POST";
    request.url = std::move(url);
    request.headers = {
        {"Pragma", "no-cache"},
        {"Content-Type", "multipart/form-data; boundary=" + std::string(kBoundary)},
        {"Content-Length", std::to_string(body->size())},
    };
    // The body is moved only after the Content-Length header has been made from its size.
    request.body = std::move(*body);
    return client.stream(std::move(request), deliverOn, std::move(handler));
}

}  // namespace core
