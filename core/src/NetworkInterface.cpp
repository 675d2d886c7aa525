/*
 * Builds a Request from raw byte blocks and hands it on for sending. The public variants differ
 * only in which blocks they fill and whether they ask for a sequence number; they all end in send,
 * which fills the Request and returns the result of sendAsynTcpData unchanged.
 */
#include "core/NetworkInterface.h"

namespace core {

std::unique_ptr<ByteArrayOutputStream> NetworkInterface::createPayloadStream(std::size_t capacity) {
    // A capacity of 0 becomes 32; other values pass through, so 1 stays 1.
    return std::make_unique<ByteArrayOutputStream>(capacity == 0 ? 32 : capacity);
}

Request NetworkInterface::createRequest(std::uint16_t command, std::uint8_t subcmd) const {
    Request request;
    request.commond = command;
    request.subcmd = subcmd;
    // The uin is read anew for each request, so a request carries the value current when it was
    // built.
    request.uin = getUin();
    request.flag = 1;
    return request;
}

bool NetworkInterface::sendAsynTcpData(Request& /*request*/) {
    // This body drops the request and reports false, so a send that ends here counts as not sent.
    return false;
}

bool NetworkInterface::send(std::span<const std::uint8_t> payload, std::span<const std::uint8_t> extra,
                            std::span<const std::uint8_t> reserved, std::uint16_t command,
                            std::uint8_t subcmd, bool askSequence) {
    Request request = createRequest(command, subcmd);
    // The three blocks are copied, so the request does not depend on the caller's buffers once
    // send has filled it.
    request.payload.assign(payload.begin(), payload.end());
    request.extra.assign(extra.begin(), extra.end());
    request.reserver.assign(reserved.begin(), reserved.end());
    // Asking is not enough: the command and subcommand must both be the hello pair. A sendPayload
    // call with another command asks too, yet gets false here.
    request.needSequenceNumber = askSequence && command == kHelloCommand && subcmd == kHelloSubcommand;
    return sendAsynTcpData(request);
}

bool NetworkInterface::sendPayload(std::span<const std::uint8_t> payload, std::uint16_t command,
                                   std::uint8_t subcmd) {
    // The one variant that passes true for askSequence.
    return send(payload, {}, {}, command, subcmd, true);
}

bool NetworkInterface::sendPayloadWithReserve(std::span<const std::uint8_t> payload,
                                              std::span<const std::uint8_t> reserved, std::uint16_t command,
                                              std::uint8_t subcmd) {
    return send(payload, {}, reserved, command, subcmd, false);
}

bool NetworkInterface::sendPayload(std::span<const std::uint8_t> payload, std::span<const std::uint8_t> extra,
                                   std::span<const std::uint8_t> reserved, std::uint16_t command,
                                   std::uint8_t subcmd) {
    return send(payload, extra, reserved, command, subcmd, false);
}

bool NetworkInterface::sendPayloadReserved(std::span<const std::uint8_t> payload,
                                           std::span<const std::uint8_t> reserved, std::uint16_t command,
                                           std::uint8_t subcmd) {
    return send(payload, {}, reserved, command, subcmd, false);
}

bool NetworkInterface::sendPayloadExtra(std::span<const std::uint8_t> payload,
                                        std::span<const std::uint8_t> extra, std::uint16_t command,
                                        std::uint8_t subcmd) {
    return send(payload, extra, {}, command, subcmd, false);
}

}  // namespace core
