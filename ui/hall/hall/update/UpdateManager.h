#pragma once
// The update check: an XML request posted over HTTP, the reply read into the offered update
// (status, strategy, description, download page), and the prompt that offers it. Main loop only.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/Http.h"
#include "platform/Liveness.h"
#include "platform/Loop.h"

namespace hall {

inline constexpr const char* kUpdateFailedText = "连接更新服务器失败";
inline constexpr int kUpdateResultOk = 0;
inline constexpr int kUpdateResultConnection = 1;
inline constexpr int kUpdateResultUnreadable = 3;
inline constexpr int kUpdateModeFull = 1;
inline constexpr int kUpdateModeCheck = 3;
// The reply's parts are read into buffers of these sizes; a larger part is an unreadable reply.
inline constexpr std::size_t kUpdateHeadLimit = 100;
inline constexpr std::size_t kUpdateDocumentLimit = 10240;

class UpdateDelegate {
public:
    virtual ~UpdateDelegate() = default;
    // 0 and no message: the properties hold the reply's answer; otherwise the failure's text.
    virtual void onUpdateResult(int result, const std::optional<std::string>& errorMsg) = 0;
};

// The request text for the mode and the own uin: the declaration, then the compact tree.
[[nodiscard]] std::string updateRequestXml(int mode, std::uint32_t uin);

// The document of a reply (u16 big-endian head length counting itself, the head, the document);
// none when the head length is below 2 or past the reply, or a part is larger than its buffer.
[[nodiscard]] std::optional<std::span<const std::uint8_t>> updateReplyDocument(
    std::span<const std::uint8_t> reply);

// What a reply document says; each field present only when the document names it.
struct UpdateAnswer {
    std::optional<std::int32_t> status;
    std::optional<std::int32_t> strategy;
    std::optional<std::string> description;
    std::optional<std::string> url;
};
// Reads the document without a network or entities; none when it is no XML or has no root.
// checkOnly reads only the "result"/"code" of a check reply.
[[nodiscard]] std::optional<UpdateAnswer> parseUpdateDocument(std::span<const std::uint8_t> document,
                                                              bool checkOnly);

// Owned for the process by the application; posts to the settings' URL (none: no query is sent
// and nothing is reported).
class UpdateManager {
public:
    UpdateManager(platform::Loop& loop, platform::HttpClient& http, std::optional<std::string> url,
                  std::function<std::uint32_t()> uin);
    ~UpdateManager();
    UpdateManager(const UpdateManager&) = delete;
    UpdateManager& operator=(const UpdateManager&) = delete;

    bool queryUpdateInfo(std::weak_ptr<UpdateDelegate> delegate);
    bool checkNeedUpdate(std::weak_ptr<UpdateDelegate> delegate);
    [[nodiscard]] std::string getRequestXMLData(int mode) const { return updateRequestXml(mode, m_uin()); }

    [[nodiscard]] std::int32_t updateStrategy() const { return m_updateStrategy; }
    [[nodiscard]] std::int32_t updateStatus() const { return m_updateStatus; }
    [[nodiscard]] const std::optional<std::string>& updateDecription() const { return m_updateDecription; }
    [[nodiscard]] const std::optional<std::string>& updateUrl() const { return m_updateUrl; }
    void setUpdateStrategy(std::int32_t value) { m_updateStrategy = value; }
    void setUpdateStatus(std::int32_t value) { m_updateStatus = value; }
    void setUpdateDecription(std::optional<std::string> value) { m_updateDecription = std::move(value); }
    void setUpdateUrl(std::optional<std::string> value) { m_updateUrl = std::move(value); }
    // 1 check request, 2 full query outstanding.
    [[nodiscard]] int status() const { return m_status; }

private:
    bool post(int status, int mode, std::weak_ptr<UpdateDelegate> delegate);
    void onReply(platform::Result<platform::HttpResponse, platform::NetError> result);
    void report(int result, const std::optional<std::string>& message);

    platform::Loop& m_loop;
    platform::HttpClient& m_http;
    std::optional<std::string> m_url;
    std::function<std::uint32_t()> m_uin;
    int m_status = 0;
    std::weak_ptr<UpdateDelegate> m_delegate;
    std::optional<platform::HttpClient::RequestId> m_request;
    std::int32_t m_updateStrategy = 0;
    std::int32_t m_updateStatus = 0;
    std::optional<std::string> m_updateDecription;
    std::optional<std::string> m_updateUrl;
    platform::Liveness m_liveness;
};

// Frees the XML library's global state; once, when the process ends.
void releaseXmlParser();

}  // namespace hall
