/*
 * Takes a new head picture from the source sheet to the server and handles the answer.
 * clickUserhead leads through actionSheet to the picker; the picked picture is shown at once, kept
 * in m_shown and uploaded with a command block written as hex in the form. The reply's header
 * passes through parseCommHeader and readUploadReply: a failure brings the stored head back, while
 * a success sets the new stamp on the own user and then files m_shown in the cache. Answers come
 * back through m_liveness, so none runs once the controller is gone.
 */
#include "hall/profile/HeadUploadController.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "core/RVXBuffer.h"
#include "login/Md5.h"
#include "platform/Files.h"

namespace hall {

namespace {

constexpr std::uint8_t kUploadCommand = 5;
constexpr std::uint8_t kPictureTag = 3;
constexpr std::uint16_t kTrailerFirst = 50;
constexpr std::uint16_t kTrailerSecond = 0;
constexpr std::size_t kDigestBytes = 16;
// Command and result, two words that are not read, then the stamp.
constexpr std::size_t kReplyHead = 2;
// The stamp fills offsets 10 to 13, so 14 bytes is the shortest block from which it can be read.
constexpr std::size_t kSuccessReplyBytes = 14;
constexpr std::size_t kStampOffset = 10;

// Takes digits of either case and gives -1 for any other character, which parseCommHeader uses to
// reject the text.
int hexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

}  // namespace

std::string headUploadUrl(const HeadUploadSettings& settings) {
    return settings.scheme + "://" + settings.host + ":" + std::to_string(settings.port) + kHeadUploadPath;
}

std::string headFileName(std::uint32_t uin) {
    return "{" + std::to_string(uin) + "}.png";
}

std::optional<std::vector<std::uint8_t>> headUploadCommand(const HeadCommand& command) {
    // The lengths are checked before the casts below narrow them: a signature of 256 bytes would
    // otherwise be announced with length 0, and the fields after it would be read from the wrong
    // place.
    if (command.stSignature.size() > 0xFF || command.pngDigest.size() != kDigestBytes ||
        command.width > 0xFFFF || command.height > 0xFFFF || command.fileName.size() > 0xFFFF) {
        return std::nullopt;
    }
    // The buffer's fixed array is too large for the stack of a screen callback.
    auto buffer = std::make_unique<core::RVXBuffer>();
    buffer->writeChar(kUploadCommand);
    buffer->writeInt(command.uin);
    buffer->writeInt(0);
    buffer->writeChar(static_cast<std::uint8_t>(command.stSignature.size()));
    buffer->writeBuffer(command.stSignature);
    buffer->writeBuffer(command.pngDigest);
    buffer->writeBuffer(command.pngDigest);
    buffer->writeShort(static_cast<std::uint16_t>(command.width));
    buffer->writeShort(static_cast<std::uint16_t>(command.height));
    buffer->writeChar(kPictureTag);
    buffer->writeShort(static_cast<std::uint16_t>(command.fileName.size()));
    buffer->writeBuffer(
        std::span(reinterpret_cast<const std::uint8_t*>(command.fileName.data()), command.fileName.size()));
    buffer->writeShort(kTrailerFirst);
    buffer->writeShort(kTrailerSecond);
    // Asked once, after the last write, so a block that does not fit is refused as a whole rather
    // than sent cut short.
    if (!buffer->writesFit()) {
        return std::nullopt;
    }
    return buffer->toData();
}

// Writes two digits per byte, high half first, so 5 becomes "05" and the text can be split into
// pairs again.
std::string upperHex(std::span<const std::uint8_t> bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const std::uint8_t byte : bytes) {
        out.push_back(kDigits[byte >> 4]);
        out.push_back(kDigits[byte & 0x0F]);
    }
    return out;
}

std::vector<core::NameValuePair> headUploadFields(std::uint32_t uin, const std::string& comm) {
    return {{"Version", "1"},
            {"Cmd", "1"},
            {"Uin", std::to_string(uin)},
            {"FileName", headFileName(uin)},
            {"Comm", comm}};
}

// Works on pairs: "05A0" gives the bytes 5 and 160. An odd length or a single bad digit rejects
// the whole text, while empty text gives an empty block, which readUploadReply then ignores.
std::optional<std::vector<std::uint8_t>> parseCommHeader(std::string_view text) {
    if (text.size() % 2 != 0) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> bytes;
    bytes.reserve(text.size() / 2);
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int high = hexValue(text[i]);
        const int low = hexValue(text[i + 1]);
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        bytes.push_back(static_cast<std::uint8_t>(high << 4 | low));
    }
    return bytes;
}

UploadReply readUploadReply(std::span<const std::uint8_t> block) {
    if (block.size() < kReplyHead || block[0] != kUploadCommand) {
        return {};
    }
    // The result is tested before the length, so a refusal may be as short as two bytes; only a
    // success needs the stamp.
    if (block[1] != 0 || block.size() < kSuccessReplyBytes) {
        return {UploadReply::Kind::Failed, 0};
    }
    const auto stamp = block.subspan(kStampOffset, 4);
    // The first byte is the highest: 0, 1, 2, 3 gives 66051. Each shifted byte is widened to
    // unsigned first, since a byte promoted to int could overflow when shifted by 24.
    return {UploadReply::Kind::Succeeded, static_cast<std::uint32_t>(stamp[0]) << 24 |
                                              static_cast<std::uint32_t>(stamp[1]) << 16 |
                                              static_cast<std::uint32_t>(stamp[2]) << 8 | stamp[3]};
}

// --- Transport

HttpHeadUploadTransport::~HttpHeadUploadTransport() {
    // m_running holds the requests whose end has not come yet: upload adds their ids and the end
    // handler erases them.
    for (const auto id : m_running) {
        m_http.cancel(id);
    }
}

void HttpHeadUploadTransport::upload(const std::string& url, const std::vector<core::NameValuePair>& fields,
                                     const std::string& fileName, const std::vector<std::uint8_t>& png,
                                     std::function<void(std::optional<std::string>)> onComm) {
    // The reply's header is all that is read; its body is dropped as it arrives. The request's id
    // is known once it is sent (its callbacks come later, on the loop): the end finds it in a slot.
    auto slot = std::make_shared<platform::HttpClient::RequestId>(0);
    auto handler = platform::HttpClient::StreamHandler{
        [onComm](int /*status*/, const platform::HttpHeaders& headers) {
            onComm(platform::findHeader(headers, kCommHeader));
        },
        [](std::vector<std::uint8_t> /*piece*/) {},
        // The destructor cancels what runs, so no end reaches a transport that is gone.
        [this, slot](std::optional<platform::NetError> /*error*/) { std::erase(m_running, *slot); }};
    const auto id = core::uploadHeadImage(m_http, m_loop, url, fields, fileName, png, std::move(handler));
    if (id) {
        *slot = *id;
        m_running.push_back(*id);
    }
}

// --- The screen's part

void HeadUploadController::clickUserhead() {
    // The order of the buttons matters: actionSheet takes index 0 as the library and 1 as the
    // camera.
    m_services.dialogs.showActionSheet("", {kLibraryButton, kCameraButton},
                                       m_liveness.wrap([this](std::int32_t index) { actionSheet(index); }));
}

void HeadUploadController::actionSheet(std::int32_t index) {
    if (index != 0 && index != 1) {
        return;
    }
    const bool camera = index == 1;
    HeadPicker& picker = m_services.picker;
    if (camera ? !picker.cameraAvailable() : !picker.libraryAvailable()) {
        m_services.alerts.showAlert(camera ? kNoCameraTitle : kNoLibraryTitle,
                                    camera ? kNoCameraText : kNoLibraryText, kNoSourceButton, {});
        return;
    }
    // A cancelled pick arrives without a head, and both the shown picture and m_shown stay as they
    // were.
    picker.pick(camera, m_liveness.wrap([this](std::optional<PickedHead> head) {
        if (head) {
            imagePicked(std::move(*head));
        }
    }));
}

void HeadUploadController::imagePicked(PickedHead head) {
    // This copy has to outlast the request, because storeHead writes it to the cache only when the
    // server has accepted the upload.
    m_shown = head.png;
    m_services.view.showHeadPicture(m_shown);
    uploaduserhead(head);
}

void HeadUploadController::uploaduserhead(const PickedHead& head) {
    const auto digest = login::md5_digest(head.png);
    if (!digest) {
        return;
    }
    const std::uint32_t uin = m_services.account.ownUser().uin;
    const std::vector<std::uint8_t> signature = m_services.account.stSignature();
    const std::string fileName = headFileName(uin);
    // HeadCommand refers to the signature and the digest by span, so both locals must live until
    // the block is built. The digest covers the same PNG bytes that are sent as the file.
    const auto command = headUploadCommand({uin, signature, *digest, head.width, head.height, fileName});
    if (!command) {
        return;
    }
    m_services.transport.upload(
        headUploadUrl(m_services.settings), headUploadFields(uin, upperHex(*command)), fileName, head.png,
        m_liveness.wrap([this](std::optional<std::string> comm) { onCommHeader(comm); }));
}

// A reply without the header, or with text that is not hex, ends here: the own stamp stays
// unchanged and no dialog appears.
void HeadUploadController::onCommHeader(const std::optional<std::string>& comm) {
    if (!comm) {
        return;
    }
    if (const auto block = parseCommHeader(*comm)) {
        onReceiveUploadUserHeadResult(*block);
    }
}

void HeadUploadController::onReceiveUploadUserHeadResult(std::span<const std::uint8_t> block) {
    const UploadReply reply = readUploadReply(block);
    core::UserInfo& own = m_services.account.ownUser();
    switch (reply.kind) {
        case UploadReply::Kind::Ignored:
            return;
        case UploadReply::Kind::Failed:
            m_services.dialogs.showDialog(kUploadFailedText, kUploadFailedTitle, kOkButton);
            // The own stamp has not been touched at this point, so it still belongs to the earlier
            // head that replaces the rejected picture. A user without a head key passes an empty
            // one.
            m_services.view.showStoredHead(own.headlogo.value_or(""), own.headtimestamp);
            return;
        case UploadReply::Kind::Succeeded:
            // The own user takes the new stamp first, and the same value is then recorded in the
            // cache, so the two agree.
            own.headtimestamp = reply.stamp;
            storeHead(reply.stamp);
            return;
    }
}

// Records the stamp as decimal text under the own head's key and writes the shown picture to a
// file of that name. Without a key nothing is stored.
void HeadUploadController::storeHead(std::uint32_t stamp) {
    const core::UserInfo& own = m_services.account.ownUser();
    // The key names a file in the heads folder: one that could leave it is neither recorded nor
    // written, so the cache never claims a file it does not hold.
    if (!own.headlogo || !kit::isSafeCacheName(*own.headlogo)) {
        return;
    }
    const std::string& key = *own.headlogo;
    m_services.cache.addValue(std::to_string(stamp), key);
    const std::filesystem::path& folder = m_services.cache.cachePath();
    // The folder has to exist before the file can be written into it; if it cannot be made, the
    // write is skipped.
    if (!platform::makeFolders(folder).ok()) {
        return;
    }
    (void)platform::writeFileAtomically(folder / key, m_shown, 0644, platform::FileDurability::Unflushed);
}

}  // namespace hall
