#pragma once
// The feedback screen: a suggestion of up to 999 characters, packed into a record that travels
// as upper-case hexadecimal in a request header, with the sequence, versions, room and user
// beside it; the server's "RESULT" header answers. Main loop only: the request runs on the HTTP
// client's own thread and reports back to the main loop.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "kit/DialogController.h"
#include "kit/Screens.h"
#include "platform/Http.h"
#include "platform/Liveness.h"
#include "platform/Loop.h"
#include "platform/Random.h"
#include "platform/Reachability.h"
#include "stats/StatsContext.h"

namespace hall {

inline constexpr std::size_t kFeedbackLimit = 999;
inline constexpr std::uint32_t kTagFeedbackRetry = 100;
inline constexpr std::uint32_t kTagFeedbackSent = 101;
inline constexpr const char* kFeedbackTitle = "意见反馈";
inline constexpr const char* kFeedbackSentText = "发送成功!";
inline constexpr const char* kFeedbackServerErrorText = "服务器发生错误！请重试";
inline constexpr const char* kFeedbackUnknownErrorText = "未知错误！";
inline constexpr const char* kFeedbackNetworkText = "网络连接异常,请检查后重试";
inline constexpr const char* kFeedbackOpenedEvent = "点击意见反馈";

// The record of a suggestion as upper-case hexadecimal: the sub-room (u32), the kind 100 (u8),
// the byte length (u16) and the text in UTF-16 little-endian code units, numbers big-endian. The
// user is taken but not written. A text whose UTF-16 form passes 65535 bytes is cut at a whole
// character below that.
[[nodiscard]] std::string encodeSuggestionText(std::string_view text, std::uint32_t user, std::uint32_t room);
// The typed text with the client's suffixes.
[[nodiscard]] std::string suggestionText(std::string_view typed, std::string_view shortVersion);

// Characters are code points: a cut never splits one.
[[nodiscard]] std::size_t characterCount(std::string_view utf8);
[[nodiscard]] std::string firstCharacters(std::string_view utf8, std::size_t count);

// The process's request sequence: 0 at start, then a random first value, then one more each time.
class FeedbackSequence {
public:
    [[nodiscard]] static FeedbackSequence& shared();
    std::uint32_t next(platform::Random& random);

private:
    std::uint32_t m_value = 0;
};

struct FeedbackSettings {
    std::string url;
    // The application's version, as its statistics send it.
    stats::ApplicationInfo application;
};

// The text input and its counter.
class FeedbackDisplay {
public:
    virtual ~FeedbackDisplay() = default;
    [[nodiscard]] virtual std::string text() const = 0;
    virtual void setText(const std::string& text) = 0;
    virtual void setLeftCount(const std::string& text) = 0;
    virtual void hideKeyboard() = 0;
};

class FeedbackController final : public kit::DialogInterfaceDelegate,
                                 public std::enable_shared_from_this<FeedbackController> {
public:
    struct Services {
        platform::Loop& loop;
        kit::Navigator& navigator;
        kit::Dialogs& dialogs;
        platform::HttpClient& http;
        const platform::Reachability& reachability;
        platform::Random& random;
        FeedbackSequence& sequence;
        // Read on the main loop when a send starts.
        std::function<std::uint32_t()> uin;
        std::function<std::uint32_t()> subRoomId;
        // The statistics event; may be empty.
        std::function<void(const std::string& event)> track;
        FeedbackSettings settings;
    };

    [[nodiscard]] static std::shared_ptr<FeedbackController> create(Services services, FeedbackDisplay& view);
    ~FeedbackController() override;
    FeedbackController(const FeedbackController&) = delete;
    FeedbackController& operator=(const FeedbackController&) = delete;

    void viewDidLoad();
    // Whether the edit goes in; Return sends instead.
    [[nodiscard]] bool shouldChangeText(std::size_t rangeLength, std::string_view replacement);
    void textDidChange();
    // The bar button and the back button.
    void doSend();
    void back();
    // Drops a send under way: its result shows nothing. For a screen that leaves the stack.
    void cancel();
    void onClick(kit::DialogController& dialog, std::int32_t button) override;
    [[nodiscard]] bool sending() const { return m_request.has_value(); }

private:
    FeedbackController(Services services, FeedbackDisplay& view);
    void send();
    void onReply(platform::Result<platform::HttpResponse, platform::NetError> result);
    void onSuccess();
    void onError(const std::string& message, bool invalidNetwork);
    [[nodiscard]] bool checkNetworkAvailable(const std::string& url) const;

    Services m_services;
    FeedbackDisplay& m_view;
    std::optional<platform::HttpClient::RequestId> m_request;
    platform::Liveness m_liveness;
};

}  // namespace hall
