/*
 * Turns each QR-code callback into one string in events, so a test can compare a whole login as a
 * list in call order. Callbacks with an optional text go through the three-argument add(), which
 * formats the line and passes it to the one-argument add(). The picture bytes are kept apart from
 * the lines.
 */
#pragma once
// A QR-code login delegate that writes every callback as a line: "name(code,text)" with "-" for
// an absent text, or the callback's values.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "login/qrcode/QRCodeSdk.h"

namespace login::testing {

class QRCodeRecorder final : public QRCodeSdkDelegate {
public:
    std::uint32_t answers = 0xFFFFFFFF;
    std::vector<std::string> events;
    std::vector<std::uint8_t> picture;

    std::uint32_t qrCodeAnswers() const override { return answers; }
    void showQrPic_succ(std::span<const std::uint8_t> pic, std::uint32_t expire,
                        std::uint16_t query) override {
        // The span does not own its bytes, so they are copied; a second picture replaces the
        // first, though both leave an event.
        picture.assign(pic.begin(), pic.end());
        add("showQrPic_succ(" + std::to_string(expire) + "," + std::to_string(query) + ")");
    }
    void showQrPic_failed(std::int32_t r, const std::optional<std::string>& m) override {
        add("showQrPic_failed", std::to_string(r), m);
    }
    void auth_succ(std::uint64_t uin) override { add("auth_succ(" + std::to_string(uin) + ")"); }
    void auth_failed(std::int32_t r, const std::optional<std::string>& m) override {
        add("auth_failed", std::to_string(r), m);
    }
    void qrCodeVerify_succ(std::uint32_t t, const std::optional<std::string>& app) override {
        add("qrCodeVerify_succ", std::to_string(t), app);
    }
    void qrCodeVerify_failed(std::int32_t r, const std::optional<std::string>& m) override {
        add("qrCodeVerify_failed", std::to_string(r), m);
    }
    void qrCodeConfirm_succ(std::uint32_t t, const std::optional<std::string>& app) override {
        add("qrCodeConfirm_succ", std::to_string(t), app);
    }
    void qrCodeConfirm_failed(std::int32_t r, const std::optional<std::string>& m) override {
        add("qrCodeConfirm_failed", std::to_string(r), m);
    }
    void qrCodeFailed(std::int32_t r, const std::optional<std::string>& m) override {
        add("qrCodeFailed", std::to_string(r), m);
    }

private:
    void add(std::string line) { events.push_back(std::move(line)); }
    void add(const char* name, const std::string& value, const std::optional<std::string>& m) {
        // qrCodeFailed(-3, nullopt) gives "qrCodeFailed(-3,-)", and an empty text gives
        // "qrCodeFailed(-3,)". A text that is itself "-" cannot be told from an absent one.
        add(std::string(name) + "(" + value + "," + m.value_or("-") + ")");
    }
};

}  // namespace login::testing
