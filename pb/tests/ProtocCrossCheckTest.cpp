// Independent cross-check of a few byte examples: the protoc command-line tool decodes them
// with our schema files, without the generated classes, into the expected field text.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testsupport/Hex.h"

// Starts protoc as a child process for each example and compares its text output with the expected
// text. protocDecode connects two pipes to the child's standard input and output, writes the
// encoded bytes, closes that end so the child sees end of input, reads until the child closes its
// output, and then collects the exit status. That order matters: an end left open in this process
// would leave one side waiting for ever. Fd closes the descriptors on every return path. environ
// is declared here because posix_spawn needs it to pass on this process's environment.
extern char** environ;

namespace {

// Owns one file descriptor.
class Fd {
public:
    // A negative number means that nothing is owned.
    explicit Fd(int fd = -1) : m_fd(fd) {}
    // Takes the number and leaves -1 behind, so the moved-from object closes nothing.
    Fd(Fd&& other) noexcept : m_fd(other.release()) {}
    Fd& operator=(Fd&& other) noexcept {
        // release runs before reset, so the old descriptor is closed after the new one is taken.
        // Self-move also works: release leaves -1, reset finds nothing to close and stores the
        // number back.
        reset(other.release());
        return *this;
    }
    // Two owners would close the same number twice, and the second close could hit an unrelated
    // descriptor that had since been given that number.
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }

    [[nodiscard]] int get() const { return m_fd; }
    // Gives up ownership without closing; the caller must close the returned descriptor.
    int release() {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }
    // Closes what is held before taking over fd, so fd must not be the number already held.
    // Without an argument it just closes, and a second call does nothing.
    void reset(int fd = -1) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }

private:
    int m_fd;
};

struct Pipe {
    Fd read;
    Fd write;
};

std::optional<Pipe> makePipe() {
    int fds[2];
    // Close-on-exec keeps the child from inheriting the pipe ends under their original numbers. If
    // it inherited the write end of its own input, it would never see end of file.
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return std::nullopt;
    return Pipe{Fd(fds[0]), Fd(fds[1])};
}

// write may accept fewer bytes than offered, so the span is advanced by the count taken and the
// rest is offered again. An interrupted call is retried, any other failure gives false, and empty
// input succeeds without a call.
bool writeAll(int fd, std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes = bytes.subspan(static_cast<std::size_t>(n));
    }
    return true;
}

// Blocks until every write end of the pipe is closed. A read error ends the loop like end of file
// and returns the text gathered so far.
std::string readAll(int fd) {
    std::string text;
    char chunk[4096];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        text.append(chunk, static_cast<std::size_t>(n));
    }
    return text;
}

// protoc's text for `bytes` decoded as `type` of `file`, or nothing when it did not run or
// exited with an error (its own message then goes to the test's standard error).
std::optional<std::string> protocDecode(const std::string& file, const std::string& type,
                                        std::span<const std::uint8_t> bytes) {
    auto input = makePipe();
    auto output = makePipe();
    if (!input || !output)
        return std::nullopt;

    // The arguments are kept in named, non-const strings because argv needs writable char pointers
    // that stay valid until posix_spawn returns.
    std::string program = PB_PROTOC_EXECUTABLE;
    std::string decode = "--decode=" + type;
    // protoc requires the schema file to lie under an import path, so the same directory is used
    // for -I and as the prefix of the file.
    std::string importPath = std::string("-I") + PB_PROTO_DIR;
    std::string path = std::string(PB_PROTO_DIR) + "/" + file;
    char* argv[] = {program.data(), decode.data(), importPath.data(), path.data(), nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The duplicates made by dup2 do not carry close-on-exec, so descriptors 0 and 1 survive into
    // protoc while the originals close.
    posix_spawn_file_actions_adddup2(&actions, input->read.get(), STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output->write.get(), STDOUT_FILENO);
    pid_t pid = 0;
    // posix_spawn returns the error number itself instead of setting errno, and it does not search
    // PATH, so the program must be given as a path.
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return std::nullopt;

    input->read.reset();
    // The child has its own copy by now. Were this one kept, readAll would wait for an end of file
    // that never comes.
    output->write.reset();
    // The examples are far smaller than a pipe's buffer, so writing first cannot block.
    const bool written = writeAll(input->write.get(), bytes);
    // Signals end of input. It must precede readAll, because protoc reads its whole input before
    // it prints the decoded text.
    input->write.reset();
    std::string text = readAll(output->read.get());

    int status = 0;
    // Waits after the output is drained, so the child cannot be stuck on a full pipe, and repeats
    // the call if a signal interrupts it.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // The write result is judged here rather than earlier so that a failed write still reaps the
    // child. WEXITSTATUS has meaning only after WIFEXITED has confirmed a normal exit.
    if (!written || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    return text;
}

struct DecodeCase {
    std::string name;
    // Relative to PB_PROTO_DIR.
    std::string file;
    // The full name including the package, as --decode expects.
    std::string type;
    std::string hex;
    std::string text;
};

// Test names and failure output show the row's name, not its bytes.
void PrintTo(const DecodeCase& row, std::ostream* os) {
    *os << row.name;
}

// protoc prints a zero byte as a backslash and three octal digits, so zeros(2) is eight characters
// long.
std::string zeros(int count) {
    std::string text;
    for (int i = 0; i < count; ++i)
        text += "\\000";
    return text;
}

// The text must match protoc's layout to the character, including two-space indents and the final
// newline. Two rows hold -1 in different encodings: sint32 uses zigzag and takes the single byte
// 01, while int32 is sign-extended to 64 bits and takes ten.
std::vector<DecodeCase> decodeCases() {
    return {
        {"ReportDataOfAJoinEvent", "datareport.proto", "rv.data_report.ReportData",
         "08 C6 3E 10 91 4E 1A 1A 08 C8 DF 02 10 01 1A 0E 08 03 08 00 08 01 08 00 08 00 08 00 08 02 38 00 40 "
         "00 "
         "20 C6 3E",
         "report_version: 8006\n"
         "report_uin: 10001\n"
         "report_items {\n"
         "  report_id: 45000\n"
         "  data_type: DT_UINT_ARRAY\n"
         "  uint_array {\n"
         "    array_values: 3\n"
         "    array_values: 0\n"
         "    array_values: 1\n"
         "    array_values: 0\n"
         "    array_values: 0\n"
         "    array_values: 0\n"
         "    array_values: 2\n"
         "  }\n"
         "  report_flag: 0\n"
         "  report_seq: 0\n"
         "}\n"
         "report_sub_version: 8006\n"},
        {"ProxyLogin", "rvxproxy.proto", "phonesvr_protos.SLoginReq",
         "08 91 4E 12 20 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
         "00 "
         "00 00 00",
         "uin: 10001\n"
         "machinecode: \"" +
             zeros(32) + "\"\n"},
        {"JoinMainRoomByShortId", "rvxproxy.proto", "phonesvr_protos.SJoinReq",
         "08 01 10 01 18 00 20 00 28 00 32 04 38 38 38 38",
         "entryType: 1\n"
         "userShortId: 1\n"
         "roomType: 0\n"
         "roomId: 0\n"
         "dstRoomId: 0\n"
         "shortId: \"8888\"\n"},
        {"DirectoryQuery", "dir_interface.proto", "dir_interface.GetInterfaceListProto",
         "08 01 1A 06 08 03 10 00 18 02",
         "subcmd: SUB_CMD_GET_INTERFACE_BY_TYPE\n"
         "getInterfaceByTypeReq {\n"
         "  inf_type: InfRVX\n"
         "  room_type: RoomFix\n"
         "  client_type: CLIENT_TYPE_MOBILE\n"
         "}\n"},
        {"AccountCreate", "account.proto", "rvim.account.AccountProto", "08 01 22 08 08 01 12 02 61 31 18 00",
         "subcmd: 1\n"
         "create_account_req {\n"
         "  sex: 1\n"
         "  name: \"a1\"\n"
         "  logo_timestamp: 0\n"
         "}\n"},
        {"AccountResultSint32MinusOne", "account.proto", "rvim.account.AccountProto", "10 01",
         "result: -1\n"},
        {"PresenterAnswerInt32MinusOne", "game_presenter.proto", "game_presenter_protos.GamePresenterListRsp",
         "08 FF FF FF FF FF FF FF FF FF 01", "Result: -1\n"},
        {"PushExtensionQuery", "pushsvr.proto", "pushsvr_protos.RetrieveMessageExtReq",
         "08 AC 02 10 02 18 07",
         "user_id: 300\n"
         "msg_type: 2\n"
         "msg_id: 7\n"},
    };
}

class ProtocCrossCheckTest : public testing::TestWithParam<DecodeCase> {};

TEST_P(ProtocCrossCheckTest, DecodesToTheFieldText) {
    const DecodeCase& c = GetParam();
    const std::optional<std::string> text = protocDecode(c.file, c.type, testsupport::fromHex(c.hex));
    // Must stop the test here, as the next line dereferences the optional.
    ASSERT_TRUE(text.has_value()) << PB_PROTOC_EXECUTABLE << " failed to decode";
    EXPECT_EQ(*text, c.text);
}

INSTANTIATE_TEST_SUITE_P(Examples, ProtocCrossCheckTest, testing::ValuesIn(decodeCases()),
                         [](const testing::TestParamInfo<DecodeCase>& info) { return info.param.name; });

}  // namespace
