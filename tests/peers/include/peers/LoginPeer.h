#pragma once
// A fake login server on 127.0.0.1, over TCP and as the HTTP login proxy. It checks each request
// frame (markers, length, head, key mode, frame key, public key), deciphers its body with its own
// secp192k1 pair, records the order of the records, and answers a password login with a picture
// demand, a picture refresh with the demand again, a correct picture answer with success. Name to
// uin answers with the account's uin; an exchange (by TGT, by D2, or with the A1 block of the
// password) and a quick login are checked under the key they must use and answered with success
// under it; a quick login's success carries, in 0x169, the signatures for the asking application
// (the request's A1 block, its key and quickLoginNoPicSig()). Other requests get code 0.
// Per-request plans change the next answers.
//
// Its bytes come from the Parts of the wire layer it shares (cipher, digest, key agreement); the
// requests it reads are the client's, so a test that pins the client's bytes does so elsewhere.

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "peers/HttpPeer.h"
#include "peers/LoginTransferPeer.h"
#include "peers/TcpPeer.h"

namespace peers {

class LoginPeer {
public:
    using Bytes = std::vector<std::uint8_t>;

    struct Account {
        std::uint64_t uin = 10001;
        std::string password = "secret";
        std::string pictureCode = "abcd";
        // The name a name-to-uin request asks for.
        std::string name = "alice";
        // The password's digest, when the client logs in with one it made up (an SMS-verify login);
        // none: the MD5 of password.
        std::optional<Bytes> passwordMd5{};
        // A password login first asks for the picture code.
        bool askPicture = true;
        // The picture code's image file as sent; the default is only a signature, no image.
        Bytes picture = {0x89, 'P', 'N', 'G'};
        // Every password login renews the A1 block, as Plan::renewA1 does for one answer.
        bool renewA1 = false;
        // The signature a verification web page gives: a picture answer may carry it in 0x193
        // instead of a typed code.
        Bytes webVerifySig = {'w', 'e', 'b', '-', 's', 'i', 'g'};
        // Records added to every success of a password login or a picture answer, as whole TLVs.
        Bytes successRecords{};
    };

    struct Request;

    // How a suite of servers plugs its own accounts and signatures in. A request whose head names
    // no account, or a password login with the wrong password, is answered with code 1.
    struct World {
        std::function<std::optional<Account>(std::uint32_t uin)> account;
        // The ST signature and its 16-byte key for a success.
        std::function<std::pair<Bytes, Bytes>(std::uint64_t uin)> issueSt;
        // Ports to listen on; 0 lets the system choose.
        std::uint16_t tcpPort = 0;
        std::uint16_t httpPort = 0;
        std::uint16_t transferPort = 0;
        // A strict server's rules for a request's records: the first one it breaks, whose request
        // is then answered with code 1; none: every request is read as it came.
        std::function<std::optional<std::string>(const Request&)> check;
        // The same for the HTTP login proxy's request line and body: a request that breaks a rule is
        // answered 400 and never read as a login.
        std::function<std::optional<std::string>(const HttpRequestRecord&)> checkHttp;
    };

    // How the next answer departs from the normal one.
    enum class Fault {
        None,
        CloseAfterRead,  // reads the request, then resets the connection
        NoReply,         // reads the request and never answers
        MissingEnd,      // the last byte is not 0x03
        ShortLength,     // the length field says 16
        ShortBody,       // only the first 15 bytes of the frame
        Http500,         // the HTTP proxy answers 500
    };

    struct Plan {
        Fault fault = Fault::None;
        // Replaces the reply code of the normal answer.
        std::optional<std::uint8_t> code;
        // Records added after the normal ones, as whole TLVs (tag, length, value).
        Bytes extraRecords;
        // Enciphers the answer under the request's frame key instead of the share key.
        bool underFrameKey = false;
        // Enciphers the answer under a key the client does not hold, as a server would whose key
        // pair is not the one the client was set up with.
        bool underForeignKey = false;
        // Records added inside the 0x119 list of a success, as whole TLVs.
        Bytes extraSecretRecords;
        // A password login's answer also carries the request's A1 block (0x106) with its key (0x10c),
        // as a server that renews the TGTGT: the client then keeps it as its remembered signature.
        bool renewA1 = false;
        // Answers with a picture demand (the session record and the account's picture) whatever the
        // request, as a server that asks for the picture code at a later step of the login.
        bool pictureDemand = false;
    };

    // One request as the server read it.
    struct Request {
        std::uint16_t subCmd = 0;
        std::uint8_t keyMode = 0;
        std::uint32_t headUin = 0;
        std::vector<std::uint16_t> tags;
        std::map<std::uint16_t, Bytes> values;
        // Tags and values of the records inside 0x144, when it deciphered.
        std::vector<std::uint16_t> deviceTags;
        std::map<std::uint16_t, Bytes> deviceValues;
        // What the server found wrong with it; empty for a good request.
        std::string problem;
        // The rule of World::check it broke (answered with code 1); empty when none.
        std::string refused;
    };

    // serverPrivateKey: the 24-byte scalar of the server's pair.
    LoginPeer(Account account, const Bytes& serverPrivateKey);
    LoginPeer(World world, const Bytes& serverPrivateKey);
    ~LoginPeer();
    LoginPeer(const LoginPeer&) = delete;
    LoginPeer& operator=(const LoginPeer&) = delete;

    [[nodiscard]] std::uint16_t tcpPort() const;
    [[nodiscard]] std::uint16_t httpPort() const;
    [[nodiscard]] Bytes serverPublicKey() const;
    // The transfer service of the same server (same key pair; ST signatures under stKey()).
    [[nodiscard]] LoginTransferPeer& transfer() { return *m_transfer; }

    void pushPlan(Plan plan);
    // From now on logins are checked against this password digest.
    void setPasswordMd5(Bytes digest);
    // The requests read since the last take (all of them when nothing takes them), in order.
    [[nodiscard]] std::vector<Request> requests() const;
    // Hands over the requests read since the last take and keeps none of them: a server that runs
    // for hours and logs each request once need not grow with them. waitForRequests still counts
    // every request read.
    [[nodiscard]] std::vector<Request> takeRequests();
    [[nodiscard]] bool waitForRequests(std::size_t n, std::chrono::milliseconds limit = kEventDeadline);

    // The signatures of a success: TGT (0x10a) with its key (0x10d), ST (0x114) with its 16-byte key (0x10e).
    static const Bytes& tgt();
    static const Bytes& stSig();
    static const Bytes& stKey();
    // The key of tgt(), as 0x10d carries it; and a D2 with its key, for exchanges by D2.
    static const Bytes& tgtKey();
    static const Bytes& d2();
    static const Bytes& d2Key();
    // The no-picture signature a quick login's 0x169 carries.
    static const Bytes& quickLoginNoPicSig();
    // Helpers for plans: one TLV, and a list of TLVs wrapped as a container value (u16 count first).
    static Bytes tlv(std::uint16_t tag, const Bytes& value);
    static Bytes list(const std::vector<Bytes>& tlvs);
    static Bytes errorRecord(std::uint16_t code, const std::string& title, const std::string& message);

    struct State;

private:
    std::shared_ptr<State> m_state;
    std::unique_ptr<TcpPeer> m_tcp;
    std::unique_ptr<HttpPeer> m_http;
    std::unique_ptr<LoginTransferPeer> m_transfer;
};

}  // namespace peers
