#include "login/KeychainItems.h"

#include <system_error>

#include "client/ClientLog.h"
#include "platform/Files.h"

namespace login {

namespace {

const char* slotName(ItemSlot slot) {
    return slot == ItemSlot::Key ? kKeySlotName : kKsidSlotName;
}

}  // namespace

SingleItemWrapper::SingleItemWrapper(platform::Keychain& keychain, std::string identifier,
                                     std::string accessGroup)
    : m_keychain(keychain), m_identifier(std::move(identifier)), m_accessGroup(std::move(accessGroup)) {
    if (auto found = m_keychain.find(m_identifier, m_accessGroup)) {
        m_item = std::move(*found);
    }
}

const std::vector<std::uint8_t>& SingleItemWrapper::objectForKey(ItemSlot slot) const {
    return slot == ItemSlot::Key ? m_item.account : m_item.data;
}

void SingleItemWrapper::resetKeychainItem() {
    if (auto removed = m_keychain.remove(m_identifier, m_accessGroup); !removed.ok()) {
        LOGIN_CLIENT_LOG(2, "keychain item not removed: " + std::string(platform::describe(removed.error())));
    }
    m_item = platform::GenericPassword{};
}

SafeSingleItemWrapper::SafeSingleItemWrapper(platform::Keychain& keychain, std::string identifier,
                                             std::string accessGroup, std::filesystem::path filePath,
                                             const std::filesystem::path& documentsCopy)
    : m_wrapper(keychain, std::move(identifier), std::move(accessGroup)), m_filePath(std::move(filePath)) {
    std::error_code ec;
    if (!std::filesystem::exists(m_filePath, ec) && std::filesystem::exists(documentsCopy, ec)) {
        // An older version kept the store in the documents folder: move it beside the other files.
        if (std::filesystem::copy_file(documentsCopy, m_filePath, ec) && !ec) {
            std::filesystem::permissions(
                m_filePath, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write, ec);
            std::filesystem::remove(documentsCopy, ec);
            if (ec) {
                LOGIN_CLIENT_LOG(2, "documents copy of the store not removed: " + ec.message());
            }
        } else {
            LOGIN_CLIENT_LOG(2, "documents copy of the store not moved: " + ec.message());
            m_filePath = documentsCopy;
        }
    }
    if (std::filesystem::exists(m_filePath, ec)) {
        auto loaded = platform::readPlistDict(m_filePath);
        if (loaded.ok()) {
            m_fileStore = std::move(loaded.value());
        } else {
            LOGIN_CLIENT_LOG(2, "store file unreadable: " + std::string(platform::describe(loaded.error())));
        }
    }
}

std::optional<std::vector<std::uint8_t>> SafeSingleItemWrapper::fileStoreForKey(ItemSlot slot) const {
    const auto it = m_fileStore.find(slotName(slot));
    if (it == m_fileStore.end()) {
        return std::nullopt;
    }
    if (const auto* data = it->second.as<platform::PlistData>()) {
        return *data;
    }
    return std::nullopt;
}

bool SafeSingleItemWrapper::setFileStoreObject(std::vector<std::uint8_t> value, ItemSlot slot) {
    if (fileStoreForKey(slot) == value) {
        return true;
    }
    m_fileStore.insert_or_assign(slotName(slot), platform::PlistValue(std::move(value)));
    if (auto written = platform::writePlist(m_filePath, platform::PlistValue(m_fileStore), 0600);
        !written.ok()) {
        LOGIN_CLIENT_LOG(1, "store file not written: " + std::string(platform::describe(written.error())));
        return false;
    }
    return true;
}

std::optional<std::vector<std::uint8_t>> SafeSingleItemWrapper::keyChainStoreForKey(ItemSlot slot) const {
    const auto& value = m_wrapper.objectForKey(slot);
    if (value.empty()) {
        return std::nullopt;
    }
    return value;
}

void SafeSingleItemWrapper::resetSafeKeychainItem() {
    std::error_code ec;
    std::filesystem::remove(m_filePath, ec);
    if (ec) {
        LOGIN_CLIENT_LOG(2, "store file not removed: " + ec.message());
    }
    m_wrapper.resetKeychainItem();
}

}  // namespace login
