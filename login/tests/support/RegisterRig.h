/*
 * Drives a registration interface step by step without a network. The interface sends through the
 * transfer double, the test inspects tran->sends, builds an answer with regReply() and passes it
 * to deliver(), and the resulting callbacks land in the events object as lines that take()
 * collects. One template serves both interface generations, each paired with the delegate that
 * fits it.
 */
#pragma once
// Registration interfaces on a manual loop: platform information over a temporary root, the
// transfer double, and delegates that write each callback as one line ("regCheck_secc(1)").

#include <memory>
#include <string>
#include <vector>

#include "Hex.h"
#include "PlatformRig.h"
#include "RecordingTran.h"
#include "login/register/PloginRegisterSdk.h"
#include "platform/ManualLoop.h"

namespace login::testing {

inline std::string bytesText(const std::vector<std::uint8_t>& bytes) {
    return toHex(bytes);
}

class EventsV2 final : public PloginRegisterDelegate_v2 {
public:
    std::vector<std::string> events;
    // Returned unchanged by regAnswers(). It starts with no bit set, so a test that wants any
    // answer bit must set it itself.
    std::uint32_t answers = 0;

    void regCheck_secc(std::int32_t available) override {
        add("regCheck_secc(" + std::to_string(available) + ")");
    }
    void regCheck_accountFailed(std::int32_t kind, const std::string& notice) override {
        add("regCheck_accountFailed(" + std::to_string(kind) + "," + notice + ")");
    }
    // This overload logs under the same name as the one above, and just the extra field tells them
    // apart: "(1,taken)" against "(1,5,taken)".
    void regCheck_accountFailed(std::int32_t kind, std::int32_t code, const std::string& notice) override {
        add("regCheck_accountFailed(" + std::to_string(kind) + "," + std::to_string(code) + "," + notice +
            ")");
    }
    void regReqSmsCode_secc(const std::string& info) override { add("regReqSmsCode_secc(" + info + ")"); }
    void regReqSmsCode_needUpSms(const std::string& no, const std::string& msg) override {
        add("regReqSmsCode_needUpSms(" + no + "," + msg + ")");
    }
    void regReqSmsCode_nextResentTime(std::uint16_t next, std::uint16_t total) override {
        add("regReqSmsCode_nextResentTime(" + std::to_string(next) + "," + std::to_string(total) + ")");
    }
    void regCheckUpSms_secc() override { add("regCheckUpSms_secc"); }
    void regCheckUpSms_notRecv(std::uint16_t next, std::uint16_t total) override {
        add("regCheckUpSms_notRecv(" + std::to_string(next) + "," + std::to_string(total) + ")");
    }
    void regCheckUpSms_codeFailed(const std::string& notice) override {
        add("regCheckUpSms_codeFailed(" + notice + ")");
    }
    void regCheckSmsCode_secc() override { add("regCheckSmsCode_secc"); }
    void regCheckSmsCode_codeFailed(const std::string& notice) override {
        add("regCheckSmsCode_codeFailed(" + notice + ")");
    }
    void regGetAcctount_secc(const std::string& account, const std::string& nn,
                             const std::string& pwd) override {
        add("regGetAcctount_secc(" + account + "," + nn + "," + pwd + ")");
    }
    void regEmailActivation_secc(const std::string& url) override {
        add("regEmailActivation_secc(" + url + ")");
    }
    void regGetAcctount_pwdFailed(const std::string& notice) override {
        add("regGetAcctount_pwdFailed(" + notice + ")");
    }
    void regReqFailed_jumpUrl(const std::string& url) override { add("regReqFailed_jumpUrl(" + url + ")"); }
    void regReqFailed_jumpUrl(const std::string& url, const std::string& notice) override {
        add("regReqFailed_jumpUrl(" + url + "," + notice + ")");
    }
    void regPhoneNoActivation_secc(const std::vector<std::uint8_t>& sig) override {
        // The signature is raw bytes, so it is written as hex to keep the line readable.
        add("regPhoneNoActivation_secc(" + bytesText(sig) + ")");
    }
    void regFailed(std::int32_t code, const std::optional<std::string>& msg) override {
        add("regFailed(" + std::to_string(code) + "," + msg.value_or("<none>") + ")");
    }
    std::uint32_t regAnswers() const override { return answers; }

private:
    void add(std::string line) { events.push_back(std::move(line)); }
};

class EventsV1 final : public PloginRegisterDelegate {
public:
    std::vector<std::string> events;

    void regStep0_secc() override { add("regStep0_secc"); }
    void regStep0_accountFailed(const std::string& notice, std::int32_t code) override {
        add("regStep0_accountFailed(" + notice + "," + std::to_string(code) + ")");
    }
    void regStep1_secc(const std::string& info) override { add("regStep1_secc(" + info + ")"); }
    void regStep1_needPic(const std::vector<std::uint8_t>& pic) override {
        // The bytes go in as characters, not as hex, so a test that sends the bytes of "pic"
        // expects "regStep1_needPic(pic)". Zero bytes are kept, because the string is built from a
        // range.
        add("regStep1_needPic(" + std::string(pic.begin(), pic.end()) + ")");
    }
    void regStep1_upSms(const std::string& no, const std::string& msg) override {
        add("regStep1_upSms(" + no + "," + msg + ")");
    }
    void regStep1_jumpUrl(const std::string& url) override { add("regStep1_jumpUrl(" + url + ")"); }
    void regStep1_notRecvUpSms(std::uint16_t next, std::uint16_t total) override {
        add("regStep1_notRecvUpSms(" + std::to_string(next) + "," + std::to_string(total) + ")");
    }
    void regStep1_nextResentTime(std::uint16_t next, std::uint16_t total) override {
        add("regStep1_nextResentTime(" + std::to_string(next) + "," + std::to_string(total) + ")");
    }
    void regStep2_secc() override { add("regStep2_secc"); }
    void regStep2_codeFailed(const std::string& notice) override {
        add("regStep2_codeFailed(" + notice + ")");
    }
    void regStep3_secc(const std::string& account, const std::string& pwd) override {
        add("regStep3_secc(" + account + "," + pwd + ")");
    }
    void regStep3_pwdFailed(const std::string& notice) override { add("regStep3_pwdFailed(" + notice + ")"); }
    void regFailed(std::int32_t code, const std::optional<std::string>& msg) override {
        add("regFailed(" + std::to_string(code) + "," + msg.value_or("<none>") + ")");
    }

private:
    void add(std::string line) { events.push_back(std::move(line)); }
};

// A reply frame laid out by hand: version 1, the command, a four-byte extension, the reply code,
// what follows it, the end byte.
inline std::vector<std::uint8_t> regReply(std::uint16_t cmd, std::uint8_t code,
                                          const std::string& afterCodeHex) {
    // The first three bytes are zeros for now, since the length is known only once the frame is
    // complete. regReply(0x0A, 0, "") ends up as 02 000E 0001 000A 04 00000000 00 03. The command
    // is split by hand to put its high byte first.
    const std::string hex = "00 0000 0001" +
                            toHex(std::vector<std::uint8_t>{static_cast<std::uint8_t>(cmd >> 8),
                                                            static_cast<std::uint8_t>(cmd)}) +
                            "04 00000000" + toHex(std::vector<std::uint8_t>{code}) + afterCodeHex + "03";
    std::vector<std::uint8_t> out = fromHex(hex);
    out[0] = 0x02;
    // The length covers the whole frame, with the start and end bytes, high byte first. An empty
    // afterCodeHex gives 14 bytes, so 00 0E; two more bytes give 00 10. Only 16 bits are kept, so
    // a frame above 65535 bytes would carry a wrong length.
    out[1] = static_cast<std::uint8_t>(out.size() >> 8);
    out[2] = static_cast<std::uint8_t>(out.size());
    return out;
}

template <typename Sdk, typename Events>
struct RegisterRig {
    // The order of the members is needed: platform is made by device.start(), and sdk, declared
    // last, is destroyed first, while the loop, the platform and the events it was given still
    // exist.
    platform::ManualLoop loop;
    PlatformRig device;
    std::unique_ptr<PfloginPlatformData> platform = device.start();
    // Shared with the client that the factory makes, so the recorded sends stay readable even
    // after the interface drops that client.
    std::shared_ptr<RecordingTran::Shared> tran = std::make_shared<RecordingTran::Shared>();
    Events events;
    std::unique_ptr<Sdk> sdk;

    RegisterRig() {
        // The loop alone does not make the double answer. It posts answers only when tran->roles
        // is set too, so by default a send stays open until the test calls deliver().
        tran->loop = &loop;
        sdk = std::make_unique<Sdk>(loop, *platform, RecordingTran::factory(tran), 86, 2, 0x1234, &events);
    }

    // Works only once the interface has made its transfer client, because the factory sets
    // tran->delegate, which is null before that. The double is marked idle before the callback, so
    // the interface may send its next request from inside it.
    void deliver(const std::vector<std::uint8_t>& reply) { tran->deliver(reply); }
    // Hands over the lines and leaves the list empty, so each call shows just what happened since
    // the last one.
    std::vector<std::string> take() { return std::exchange(events.events, {}); }
};

using RigV2 = RegisterRig<PloginRegisterSdk_v2, EventsV2>;
using RigV1 = RegisterRig<PloginRegisterSdk, EventsV1>;

}  // namespace login::testing
