/*
 * Collects event counts and sends them to a server over a short-lived TCP connection, one report
 * at a time. Connecting triggers the packet, the packet is followed by a read, and a good reply
 * subtracts what was sent from the running counts. A failure at any stage leaves the counts alone,
 * so they go out with a later report. Counting and sending must happen on the owner loop.
 */
#include "stats/JoinEventReport.h"

#include "pb/PbSerialize.h"
#include "pb/datareport.pb.h"

namespace stats {

namespace {

constexpr std::uint32_t kReportVersion = 8006;
constexpr std::uint32_t kReportId = 45000;
constexpr std::size_t kMaxMessage = 1024;

}  // namespace

JoinEventReport::JoinEventReport(platform::Loop& owner, platform::NetworkService& network, UinSource uin,
                                 Settings settings)
    : m_owner(owner), m_network(network), m_uin(std::move(uin)), m_settings(std::move(settings)) {}

JoinEventReport::~JoinEventReport() {
    // The closure posted by closeLater() captures this, so m_liveness is ended before the object
    // is torn down.
    m_liveness.end();
    close();
}

// Builds a six-byte header followed by the serialized message. The length field covers the message
// alone, high byte first: a 300-byte message gives 00 00 01 2C and a packet of 306 bytes.
std::vector<std::uint8_t> JoinEventReport::buildPacket(std::uint32_t uin,
                                                       std::span<const std::int32_t, kSentCounters> counters,
                                                       std::int32_t seq) {
    rv::data_report::ReportData data;
    data.set_report_version(kReportVersion);
    data.set_report_uin(uin);
    data.set_report_sub_version(kReportVersion);
    auto* item = data.add_report_items();
    item->set_report_id(kReportId);
    item->set_data_type(rv::data_report::ReportItem::DT_UINT_ARRAY);
    for (const std::int32_t value : counters) {
        item->mutable_uint_array()->add_array_values(static_cast<std::uint32_t>(value));
    }
    item->set_report_flag(0);
    item->set_report_seq(static_cast<std::uint32_t>(seq));

    std::array<std::uint8_t, kMaxMessage> message{};
    const auto written = pb::serializeInto(data, message);
    // A message that cannot be serialized into the fixed buffer yields an empty packet, which
    // onConnected() treats as a reason to close.
    if (!written.ok()) {
        return {};
    }
    const auto length = static_cast<std::uint32_t>(written.size);
    std::vector<std::uint8_t> packet = {0xF1,
                                        0x00,
                                        static_cast<std::uint8_t>(length >> 24),
                                        static_cast<std::uint8_t>(length >> 16),
                                        static_cast<std::uint8_t>(length >> 8),
                                        static_cast<std::uint8_t>(length)};
    packet.insert(packet.end(), message.begin(), message.begin() + static_cast<std::ptrdiff_t>(written.size));
    return packet;
}

void JoinEventReport::reportEvent(int index, std::int32_t count) {
    m_owner.assertOnLoop();
    if (index < 0 || static_cast<std::size_t>(index) >= kCounters) {
        return;
    }
    m_counters[static_cast<std::size_t>(index)] += count;
}

std::array<std::int32_t, JoinEventReport::kCounters> JoinEventReport::counters() const {
    return m_counters;
}

void JoinEventReport::reportToServer() {
    m_owner.assertOnLoop();
    // An existing socket means a report is still under way, so a second call does nothing.
    if (m_socket || m_settings.host.empty()) {
        return;
    }
    // onRead() judges the reply by its total size, so bytes left from an earlier report must go
    // first.
    m_reply.clear();
    m_socket = std::make_unique<platform::TcpSocket>(
        m_owner, m_network,
        platform::TcpSocket::Handler{
            [this](const platform::Endpoint&) { onConnected(); },
            [this](std::vector<std::uint8_t> bytes, platform::TcpSocket::Tag) { onRead(std::move(bytes)); },
            [this](std::optional<platform::NetError>) { closeLater(); }});
    if (!m_socket->connect(m_settings.host, m_settings.port, m_settings.connectTimeout)) {
        m_socket.reset();
    }
}

void JoinEventReport::onConnected() {
    const std::uint32_t uin = m_uin ? m_uin() : 0;
    if (uin == 0) {
        closeLater();
        return;
    }
    // The sent values are copied because reportEvent() can raise the counters while the reply is
    // awaited.
    std::copy_n(m_counters.begin(), kSentCounters, m_sent.begin());
    auto packet = buildPacket(uin, m_sent, m_seq);
    ++m_seq;
    if (packet.empty() || !m_socket->write(std::move(packet), m_settings.replyTimeout)) {
        closeLater();
        return;
    }
    m_socket->read(m_settings.replyTimeout);
}

void JoinEventReport::onRead(std::vector<std::uint8_t> bytes) {
    m_reply.insert(m_reply.end(), bytes.begin(), bytes.end());
    if (m_reply.size() < 2) {
        // The reply may come in pieces.
        m_socket->read(m_settings.replyTimeout);
        return;
    }
    // Only a reply of exactly two bytes with a zero second byte confirms the report. If 5 was sent
    // and the counter has since reached 7, 2 remains.
    if (m_reply.size() == 2 && m_reply[1] == 0) {
        // Counts raised since the packet was built stay for the next report.
        for (std::size_t i = 0; i < kSentCounters; ++i) {
            m_counters[i] -= m_sent[i];
        }
    }
    closeLater();
}

void JoinEventReport::closeLater() {
    // Posted, so that the socket is not destroyed inside one of its own events.
    m_liveness.post(m_owner, [this, socket = m_socket.get()] {
        // The captured pointer is compared so that a late closure does not close a socket opened
        // for a newer report.
        if (socket != nullptr && m_socket.get() == socket) {
            close();
        }
    });
}

void JoinEventReport::close() {
    m_sent = {};
    // Moving the socket out first makes m_socket null before close() runs, so the member no longer
    // refers to a socket that is going away.
    if (auto socket = std::move(m_socket)) {
        socket->close();
    }
}

}  // namespace stats
