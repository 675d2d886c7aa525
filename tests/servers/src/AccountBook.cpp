/*
 * Keeps account records in memory and head images on disk for the test servers. Records start from
 * the World's accounts that have a record name, change through create and modify, and last as long
 * as the object. Heads and their stamps are files under the run folder, read afresh on each query,
 * so they outlive it. One mutex covers both: the methods that answer callers take it, while
 * nameTaken and storedStamp take no lock and run under the caller's.
 */
#include "servers/AccountBook.h"

#include <algorithm>
#include <fstream>
#include <iterator>

#include "servers/Suite.h"

namespace servers {

AccountBook::AccountBook(const World& world, std::filesystem::path runFolder)
    : m_heads(std::move(runFolder) / "heads") {
    for (const auto& account : world.accounts) {
        // An account without a record name gets no entry, so create can still add it later.
        if (account.recordName) {
            m_records[account.uin] = AccountRecord{*account.recordName, account.signature, account.sex};
        }
    }
}

std::optional<AccountRecord> AccountBook::record(std::uint32_t uin) const {
    const std::lock_guard lock(m_mutex);
    const auto found = m_records.find(uin);
    return found == m_records.end() ? std::nullopt : std::optional<AccountRecord>(found->second);
}

bool AccountBook::nameTaken(std::uint32_t uin, const std::string& name) const {
    for (const auto& [other, record] : m_records) {
        // The user's own record is passed over, so modify may set the name it already has.
        if (other != uin && record.name == name) {
            return true;
        }
    }
    return false;
}

std::int32_t AccountBook::create(std::uint32_t uin, const std::string& name, std::uint32_t sex) {
    const std::lock_guard lock(m_mutex);
    if (m_records.count(uin) != 0) {
        return kAccountResultRecordExists;
    }
    if (nameTaken(uin, name)) {
        return kAccountResultNameTaken;
    }
    m_records[uin] = AccountRecord{name, "", sex};
    return kAccountResultOk;
}

std::int32_t AccountBook::modify(std::uint32_t uin, const std::optional<std::string>& name,
                                 const std::optional<std::string>& signature) {
    const std::lock_guard lock(m_mutex);
    const auto found = m_records.find(uin);
    if (found == m_records.end()) {
        return kAccountResultNoAccount;
    }
    if (name) {
        // The name is settled before anything is written, so a taken name leaves the signature
        // unchanged too.
        if (nameTaken(uin, *name)) {
            return kAccountResultNameTaken;
        }
        found->second.name = *name;
    }
    if (signature) {
        found->second.signature = *signature;
    }
    return kAccountResultOk;
}

std::filesystem::path AccountBook::headFile(std::uint32_t uin, const char* extension) const {
    return m_heads / (std::to_string(uin) + extension);
}

std::optional<std::uint32_t> AccountBook::storeHead(std::uint32_t uin, const std::vector<std::uint8_t>& png) {
    const std::lock_guard lock(m_mutex);
    std::error_code ec;
    std::filesystem::create_directories(m_heads, ec);
    if (ec) {
        return std::nullopt;
    }
    const std::uint32_t stamp = storedStamp(uin) + 1;
    // The stamp is written after the image: if the image fails, the old stamp stays.
    if (!writeFileReplacing(headFile(uin, ".png"), std::string(png.begin(), png.end())) ||
        !writeFileReplacing(headFile(uin, ".stamp"), std::to_string(stamp) + "\n")) {
        return std::nullopt;
    }
    return stamp;
}

std::optional<std::vector<std::uint8_t>> AccountBook::head(std::uint32_t uin) const {
    const std::lock_guard lock(m_mutex);
    std::ifstream in(headFile(uin, ".png"), std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::uint32_t AccountBook::storedStamp(std::uint32_t uin) const {
    std::uint32_t stamp = 0;
    // With no readable stamp file the value is 0 and the maximum lifts it to kDrawnHeadStamp, so a
    // first upload gets kDrawnHeadStamp + 1.
    std::ifstream in(headFile(uin, ".stamp"));
    in >> stamp;
    return std::max(stamp, kDrawnHeadStamp);
}

std::uint32_t AccountBook::headStamp(std::uint32_t uin) const {
    const std::lock_guard lock(m_mutex);
    return storedStamp(uin);
}

}  // namespace servers
