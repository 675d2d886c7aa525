// The video server: the anchor's clip played live and looped to every viewer, stamped from the
// wall clock as the anchor's voice is, so that a viewer's pictures line up with what it hears.

#include <atomic>

#include "RequestChecks.h"
#include "Roles.h"
#include "peers/StreamPeer.h"

namespace servers {

namespace {

// A stream URL's query may carry a ticket: the log shows its length only.
std::string pathOf(const std::string& target) {
    const auto query = target.find('?');
    if (query == std::string::npos) {
        return target;
    }
    return target.substr(0, query) + " query len=" + std::to_string(target.size() - query - 1);
}

class VideoRole final : public SuiteRole {
public:
    explicit VideoRole(Suite& suite) : m_suite(suite) {
        const WorldVideo& video = suite.world().video;
        const std::string clip = video.clip.empty() ? std::string(VR_SERVERS_CLIP) : video.clip;
        std::vector<std::uint8_t> stream;
        try {
            stream = peers::StreamPeer::readFile(clip);
        } catch (const std::exception&) {
            throw std::runtime_error("clip " + clip + " cannot be read");
        }
        peers::LiveStreamPeer::Options options;
        options.frameRate = video.frameRate;
        options.report = [this](const peers::LiveStreamPeer::Viewer& viewer) {
            LogExchange line;
            line.role = "video";
            line.connection = viewer.number;
            line.direction = viewer.joined ? "in" : "out";
            line.command = viewer.joined ? "GET " + pathOf(viewer.target) : "closed";
            line.uin = m_suite.world().video.anchor;
            line.summary = viewer.joined ? "viewer joined; stream from seq " + std::to_string(viewer.firstSeq)
                                         : "viewer left";
            m_suite.log().exchange(line);
        };
        if (suite.strict()) {
            options.check = [this](const peers::HttpRequestRecord& request) {
                auto broken = checkVideoStreamRequest(request, m_suite.world(), m_port);
                if (broken) {
                    m_suite.log().refused("video", request.method + " " + pathOf(request.target), *broken);
                }
                return broken;
            };
        }
        m_peer = std::make_unique<peers::LiveStreamPeer>(std::move(stream), std::move(options),
                                                         suite.portToBind("video"));
        m_port = m_peer->port();
        suite.publish("video", m_peer->port());
        suite.log().note("video", "listening " + std::to_string(m_peer->port()) + "; anchor " +
                                      std::to_string(video.anchor) + ", " +
                                      std::to_string(m_peer->clipFrames()) + " frames at " +
                                      std::to_string(video.frameRate) + "/s from " + clip);
    }

    // The peer's thread logs through this role: it stops first.
    ~VideoRole() override { m_peer.reset(); }

private:
    Suite& m_suite;
    // The port the stream's URL names, set before any viewer can connect.
    std::atomic<std::uint16_t> m_port{0};
    std::unique_ptr<peers::LiveStreamPeer> m_peer;
};

}  // namespace

std::unique_ptr<SuiteRole> makeVideoRole(Suite& suite) {
    return std::make_unique<VideoRole>(suite);
}

}  // namespace servers
