#pragma once
// What the suite's account service changes while it runs: the account records (593/1 creates one,
// 593/2 reads it, 593/6 renames it and sets its signature) over the World's accounts, and the head
// pictures the upload role stored. Records live for the suite's run; heads are files in the run
// folder (heads/<uin>.png and heads/<uin>.stamp), so that the content role of another process
// serves them and a restarted suite keeps them. Any thread.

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
inline constexpr std::int32_t kAccountResultRecordExists = 4;
inline constexpr std::int32_t kAccountResultNoAccount = 5;

// The stamp of every head the World drew; an upload stores the next one, so a client that cached
// the drawn head under this stamp asks for the new picture.
inline constexpr std::uint32_t kDrawnHeadStamp = 1;

struct AccountRecord {
    std::string name;
    std::string signature;
    std::uint32_t sex = 0;
};

class AccountBook {
public:
    AccountBook(const World& world, std::filesystem::path runFolder);

    // The account's record; none until one is made.
    [[nodiscard]] std::optional<AccountRecord> record(std::uint32_t uin) const;
    // 0, or 4 when the account has a record already, or 3 when another record holds the name.
    [[nodiscard]] std::int32_t create(std::uint32_t uin, const std::string& name, std::uint32_t sex);
    // 0, or 3 when another record holds the name, or 5 for an account without a record. A
    // signature is stored only when the name (if any) was accepted.
    [[nodiscard]] std::int32_t modify(std::uint32_t uin, const std::optional<std::string>& name,
                                      const std::optional<std::string>& signature);

    // Stores the picture under the next time stamp and answers it; none when it cannot be written.
    [[nodiscard]] std::optional<std::uint32_t> storeHead(std::uint32_t uin,
                                                         const std::vector<std::uint8_t>& png);
    // The stored picture; none when the account never uploaded one.
    [[nodiscard]] std::optional<std::vector<std::uint8_t>> head(std::uint32_t uin) const;
    // The last upload's stamp, or the drawn head's.
    [[nodiscard]] std::uint32_t headStamp(std::uint32_t uin) const;

private:
    [[nodiscard]] std::filesystem::path headFile(std::uint32_t uin, const char* extension) const;
    [[nodiscard]] std::uint32_t storedStamp(std::uint32_t uin) const;
    [[nodiscard]] bool nameTaken(std::uint32_t uin, const std::string& name) const;

    std::filesystem::path m_heads;
    mutable std::mutex m_mutex;
    std::map<std::uint32_t, AccountRecord> m_records;  // guarded by m_mutex
};

}  // namespace servers
