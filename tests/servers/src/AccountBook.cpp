#include "servers/AccountBook.h"

#include <fstream>
#include <iterator>

#include "servers/Suite.h"

namespace servers {

AccountBook::AccountBook(const World& world, std::filesystem::path runFolder)
    : m_heads(std::move(runFolder) / "heads") {
    for (const auto& account : world.accounts) {
        m_entries[account.uin] = Entry{account.nickname, std::nullopt};
    }
}

std::optional<std::string> AccountBook::nickname(std::uint32_t uin) const {
    const std::lock_guard lock(m_mutex);
    const auto found = m_entries.find(uin);
    return found == m_entries.end() ? std::nullopt : std::optional<std::string>(found->second.nickname);
}

std::optional<std::string> AccountBook::signature(std::uint32_t uin) const {
    const std::lock_guard lock(m_mutex);
    const auto found = m_entries.find(uin);
    return found == m_entries.end() ? std::nullopt : found->second.signature;
}

std::int32_t AccountBook::modify(std::uint32_t uin, const std::optional<std::string>& name,
                                 const std::optional<std::string>& signature) {
    const std::lock_guard lock(m_mutex);
    const auto found = m_entries.find(uin);
    if (found == m_entries.end()) {
        return kAccountResultNoAccount;
    }
    if (name) {
        for (const auto& [other, entry] : m_entries) {
            if (other != uin && entry.nickname == *name) {
                return kAccountResultNameTaken;
            }
        }
        found->second.nickname = *name;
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
    std::uint32_t stamp = 0;
    {
        std::ifstream in(headFile(uin, ".stamp"));
        in >> stamp;
    }
    ++stamp;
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

std::uint32_t AccountBook::headStamp(std::uint32_t uin) const {
    const std::lock_guard lock(m_mutex);
    std::uint32_t stamp = 0;
    std::ifstream in(headFile(uin, ".stamp"));
    in >> stamp;
    return stamp;
}

}  // namespace servers
