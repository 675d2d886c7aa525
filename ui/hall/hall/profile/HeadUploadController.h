#pragma once
// Replacing the own head image from the personal centre: the source sheet, the picker (a file
// dialog and a square crop on the desktop), the upload form with its command block, and the
// reply that carries the new head time stamp. The form carries the login signature: it travels
// as the upload server needs it, and is never logged. Main loop only: the request runs on the
// HTTP client's thread and reports back to the main loop.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/UserHeadUploader.h"
#include "hall/login/LoginService.h"
#include "hall/profile/ProfileAccount.h"
#include "kit/ImageCaches.h"
#include "kit/Screens.h"
#include "platform/Http.h"
#include "platform/Liveness.h"
#include "platform/Loop.h"

namespace hall {

inline constexpr const char* kHeadUploadPath = "/cgi-bin/picupload";
inline constexpr const char* kCommHeader = "Comm";
inline constexpr const char* kHeadClickEvent = "点击修改头像";
inline constexpr const char* kLibraryButton = "从手机相册中选一个";
inline constexpr const char* kCameraButton = "拍照";
inline constexpr const char* kUploadFailedText = "上传头像失败";
inline constexpr const char* kUploadFailedTitle = "提示";
inline constexpr const char* kNoLibraryTitle = "Error accessing photo library";
inline constexpr const char* kNoLibraryText = "Device does not support a photo library";
inline constexpr const char* kNoCameraTitle = "警告";
inline constexpr const char* kNoCameraText = "找不到照相机";
inline constexpr const char* kNoSourceButton = "Drat!";

// Where heads are uploaded; a deployment setting.
struct HeadUploadSettings {
    std::string scheme = "http";
    std::string host = "upload.invalid";
    std::uint16_t port = 80;
};
[[nodiscard]] std::string headUploadUrl(const HeadUploadSettings& settings);

// "{uin}.png".
[[nodiscard]] std::string headFileName(std::uint32_t uin);

struct HeadCommand {
    std::uint32_t uin = 0;
    std::span<const std::uint8_t> stSignature;
    std::span<const std::uint8_t> pngDigest;  // 16 bytes
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::string fileName;
};
// The command block, big-endian: 5, uin, 0, the signature with a one-byte length, the digest
// twice, width and height, 3, the file name with a two-byte length, 50, 0. None when a length
// does not fit its field (the signature's one byte, a side's two).
[[nodiscard]] std::optional<std::vector<std::uint8_t>> headUploadCommand(const HeadCommand& command);
[[nodiscard]] std::string upperHex(std::span<const std::uint8_t> bytes);
// Version, Cmd, Uin, FileName and Comm, in that order.
[[nodiscard]] std::vector<core::NameValuePair> headUploadFields(std::uint32_t uin, const std::string& comm);

// The reply header's hexadecimal text as bytes; none for text that is not pairs of hex digits.
[[nodiscard]] std::optional<std::vector<std::uint8_t>> parseCommHeader(std::string_view text);

struct UploadReply {
    enum class Kind { Ignored, Failed, Succeeded };
    Kind kind = Kind::Ignored;
    std::uint32_t stamp = 0;
};
// Under two bytes or not command 5: ignored. A non-zero result, or a success too short to hold
// its time stamp (14 bytes), is a failure.
[[nodiscard]] UploadReply readUploadReply(std::span<const std::uint8_t> block);

// The square crop the picker hands back, as PNG, with its size in pixels.
struct PickedHead {
    std::vector<std::uint8_t> png;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// The image picker. The desktop has a photo library (files) and never a camera.
class HeadPicker {
public:
    virtual ~HeadPicker() = default;
    [[nodiscard]] virtual bool libraryAvailable() const = 0;
    [[nodiscard]] virtual bool cameraAvailable() const = 0;
    // Shows the picker; done gets the crop, or none when the user cancelled.
    virtual void pick(bool camera, std::function<void(std::optional<PickedHead>)> done) = 0;
};

// The personal centre's head view.
class HeadDisplay {
public:
    virtual ~HeadDisplay() = default;
    virtual void showHeadPicture(const std::vector<std::uint8_t>& png) = 0;
    // Back to the stored head of the key and stamp, loaded through the user-head cache.
    virtual void showStoredHead(const std::string& key, std::uint32_t stamp) = 0;
};

// Sends the form and hands back the reply's "Comm" header (none when it is missing). A transport
// failure calls nothing.
class HeadUploadTransport {
public:
    virtual ~HeadUploadTransport() = default;
    virtual void upload(const std::string& url, const std::vector<core::NameValuePair>& fields,
                        const std::string& fileName, const std::vector<std::uint8_t>& png,
                        std::function<void(std::optional<std::string>)> onComm) = 0;
};

class HttpHeadUploadTransport final : public HeadUploadTransport {
public:
    HttpHeadUploadTransport(platform::HttpClient& http, platform::Loop& loop) : m_http(http), m_loop(loop) {}
    ~HttpHeadUploadTransport() override;
    void upload(const std::string& url, const std::vector<core::NameValuePair>& fields,
                const std::string& fileName, const std::vector<std::uint8_t>& png,
                std::function<void(std::optional<std::string>)> onComm) override;

private:
    platform::HttpClient& m_http;
    platform::Loop& m_loop;
    std::vector<platform::HttpClient::RequestId> m_running;
};

class HeadUploadController {
public:
    struct Services {
        ProfileAccount& account;
        kit::Dialogs& dialogs;
        Alerts& alerts;
        HeadPicker& picker;
        HeadUploadTransport& transport;
        HeadDisplay& view;
        // Its folder is "pic/UserHead" of the caches folder.
        kit::UserHeadCacheManager& cache;
        HeadUploadSettings settings;
    };
    explicit HeadUploadController(Services services) : m_services(std::move(services)) {}

    // The head tap: the source sheet.
    void clickUserhead();
    // 0 library, 1 camera, anything else nothing.
    void actionSheet(std::int32_t index);
    void imagePicked(PickedHead head);
    void uploaduserhead(const PickedHead& head);
    void onCommHeader(const std::optional<std::string>& comm);
    void onReceiveUploadUserHeadResult(std::span<const std::uint8_t> block);

private:
    void storeHead(std::uint32_t stamp);

    Services m_services;
    // The picture shown since the last pick: what a success stores.
    std::vector<std::uint8_t> m_shown;
    // Last: the picker's and the upload's answers run only while the controller lives.
    platform::Liveness m_liveness;
};

}  // namespace hall
