#pragma once
// A transfer client double for the users of the transfer seam. It records every send (with the key
// mode and 0x172 extension the transport would use), returns scripted send results, and delivers
// results by hand, or, when given a role table, posts each request's answer to the loop as the
// transport would after its round trip. Like the real client it is idle again before it calls
// the delegate, and a result 180 is delivered with the ECDH body key off, so that a send from
// inside that callback goes in key mode 3 with the ECDH-back signature.

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "login/transfer/PloginTranClient.h"
#include "peers/TransferRoles.h"
#include "platform/Loop.h"

namespace login::testing {

class RecordingTran final : public PloginTranClient {
public:
    struct Send {
        std::uint32_t appid = 0;
        std::uint32_t role = 0;
        std::uint8_t isEcdh = 0;
        std::uint8_t keyMode = 0;
        std::optional<std::vector<std::uint8_t>> ecdhBackSig;
        std::vector<std::uint8_t> payload;
    };

    // What the test sees of the double; it outlives the client the factory hands out.
    struct Shared {
        PloginTranCallbackProtocol* delegate = nullptr;
        std::vector<Send> sends;
        std::deque<std::int32_t> sendResults;  // popped per send; 0 when empty
        bool busy = false;
        int resets = 0;
        // Answers posted but not yet delivered belong to this generation; a reset moves it on.
        std::uint64_t generation = 0;
        bool ecdhEnabled = true;
        std::vector<std::uint8_t> ecdhBackSig;
        platform::Loop* loop = nullptr;
        const peers::TransferRoleTable* roles = nullptr;

        void deliver(std::span<const std::uint8_t> data) {
            busy = false;
            delegate->tranSuccessWithData(data);
        }
        void fail(std::int32_t result, const std::optional<std::string>& msg = std::nullopt) {
            busy = false;
            if (result == kTranFailEcdhRefused) {
                ecdhEnabled = false;
                delegate->tranFailed(result, msg);
                ecdhEnabled = true;
                return;
            }
            delegate->tranFailed(result, msg);
        }
    };

    explicit RecordingTran(std::shared_ptr<Shared> shared) : m_shared(std::move(shared)) {}

    static PloginTranClientFactory factory(std::shared_ptr<Shared> shared) {
        return [shared](PloginTranCallbackProtocol& delegate) {
            shared->delegate = &delegate;
            return std::make_unique<RecordingTran>(shared);
        };
    }

    void setTranDelegate(PloginTranCallbackProtocol* delegate) override { m_shared->delegate = delegate; }

    std::int32_t sendToPfloginTran(std::string_view /*account*/, std::uint32_t appid, std::uint32_t role,
                                   std::optional<std::span<const std::uint8_t>> data,
                                   std::uint8_t isEcdh) override {
        return sendToPfloginTran(appid, role, data, isEcdh);
    }

    std::int32_t sendToPfloginTran(std::uint32_t appid, std::uint32_t role,
                                   std::optional<std::span<const std::uint8_t>> data,
                                   std::uint8_t isEcdh) override {
        Shared& s = *m_shared;
        if (s.busy) {
            return kTranSendBusy;
        }
        if (!data) {
            return kTranSendBadData;
        }
        Send send{appid, role, isEcdh, 0, std::nullopt, {data->begin(), data->end()}};
        if (isEcdh != 0) {
            send.keyMode = s.ecdhEnabled ? 1 : 3;
            if (!s.ecdhEnabled) {
                send.ecdhBackSig = s.ecdhBackSig;
            }
        }
        s.sends.push_back(send);
        std::int32_t rc = kTranSendOk;
        if (!s.sendResults.empty()) {
            rc = s.sendResults.front();
            s.sendResults.pop_front();
        }
        if (rc != kTranSendOk) {
            return rc;
        }
        s.busy = true;
        if (s.roles != nullptr && s.loop != nullptr) {
            postAnswer(send);
        }
        return kTranSendOk;
    }

    bool resetTranProcess() override {
        m_shared->busy = false;
        ++m_shared->resets;
        ++m_shared->generation;
        return true;
    }

private:
    void postAnswer(const Send& send) {
        peers::TransferRequest request;
        request.appid = send.appid;
        request.role = send.role;
        request.keyMode = send.keyMode;
        request.ecdhBackSig = send.ecdhBackSig;
        request.payload = send.payload;
        const auto answer = m_shared->roles->answer(request);
        std::weak_ptr<Shared> weak = m_shared;
        const std::uint64_t generation = m_shared->generation;
        m_shared->loop->post([weak, generation, answer] {
            const auto s = weak.lock();
            if (!s || s->generation != generation || !s->busy) {
                return;
            }
            switch (answer.kind) {
                case peers::TransferAnswer::Kind::Data:
                    s->deliver(answer.data);
                    break;
                case peers::TransferAnswer::Kind::EcdhRefused:
                    s->ecdhBackSig = answer.ecdhBackSig;
                    s->fail(kTranFailEcdhRefused);
                    break;
                case peers::TransferAnswer::Kind::Code:
                    s->fail(kTranFailBadReply);
                    break;
                case peers::TransferAnswer::Kind::Garbled:
                    s->fail(kTranFailBadReply, std::string("rsp pkg error"));
                    break;
                case peers::TransferAnswer::Kind::Silence:
                    break;
            }
        });
    }

    std::shared_ptr<Shared> m_shared;
};

}  // namespace login::testing
