#pragma once
// What the suite's account service changes while it runs: nicknames and signatures (593/6) over
// the World's accounts, and the head pictures the upload role stored. Names live for the suite's
// run; heads are files in the run folder (heads/<uin>.png and heads/<uin>.stamp), so that the
// content role of another process serves them and a restarted suite keeps them. Any thread.

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "servers/World.h"

namespace servers {

// The account service's results the client shows a text for.
inline constexpr std::int32_t kAccountResultOk = 0;
inline constexpr std::int32_t kAccountResultNameTaken = 3;
inline constexpr std::int32_t kAccountResultNoAccount = 5;

class AccountBook {
public:
    AccountBook(const World& world, std::filesystem::path runFolder);

    // The current nickname; none for an account the World does not name.
    [[nodiscard]] std::optional<std::string> nickname(std::uint32_t uin) const;
    [[nodiscard]] std::optional<std::string> signature(std::uint32_t uin) const;
    // 0, or 3 when another account holds the name, or 5 for an unknown account. A signature is
    // stored only when the name (if any) was accepted.
    [[nodiscard]] std::int32_t modify(std::uint32_t uin, const std::optional<std::string>& name,
                                      const std::optional<std::string>& signature);

    // Stores the picture under the next time stamp and answers it; none when it cannot be written.
    [[nodiscard]] std::optional<std::uint32_t> storeHead(std::uint32_t uin,
                                                         const std::vector<std::uint8_t>& png);
    // The stored picture and its stamp; none when the account never uploaded one.
    [[nodiscard]] std::optional<std::vector<std::uint8_t>> head(std::uint32_t uin) const;
    [[nodiscard]] std::uint32_t headStamp(std::uint32_t uin) const;

private:
    struct Entry {
        std::string nickname;
        std::optional<std::string> signature;
    };
    [[nodiscard]] std::filesystem::path headFile(std::uint32_t uin, const char* extension) const;

    std::filesystem::path m_heads;
    mutable std::mutex m_mutex;
    std::map<std::uint32_t, Entry> m_entries;  // guarded by m_mutex
};

}  // namespace servers
