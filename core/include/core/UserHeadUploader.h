#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Http.h"

namespace core {

struct NameValuePair {
    std::string name;
    std::string value;
};

// The multipart form that carries a user's head image: the plain fields, then the image as the
// "MIME" file part, with the boundary "AaB03x". Nothing when a name, a value or the file name
// holds a quote, CR or LF, which would end its header or part early.
[[nodiscard]] std::optional<std::vector<std::uint8_t>> buildHeadImageBody(
    const std::vector<NameValuePair>& fields, std::string_view fileName,
    std::span<const std::uint8_t> imageData);

// Sends the head image as one POST at once; the handler gets the response, the data and the end
// or failure on the loop. Nothing is sent (and nothing is called) when the form cannot be built.
[[nodiscard]] std::optional<platform::HttpClient::RequestId> uploadHeadImage(
    platform::HttpClient& client, platform::Loop& deliverOn, std::string url,
    const std::vector<NameValuePair>& fields, std::string_view fileName,
    std::span<const std::uint8_t> imageData, platform::HttpClient::StreamHandler handler);

}  // namespace core
