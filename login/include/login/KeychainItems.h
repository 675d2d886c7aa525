#pragma once
// The two secrets the login library keeps across runs: the ksid the login server issues and the
// 16-byte key of its enciphered files. SingleItemWrapper reads one generic-password item of the
// keychain; SafeSingleItemWrapper is the store the library uses: a property-list file in the
// library's folder whose two slots mirror the item's two fields. The keychain item is only read
// (and removed by a reset); what the file lacks is copied from it at start-up.
//
// Slot values are secrets: nothing here logs them, only their lengths.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/Keychain.h"
#include "platform/Plist.h"

namespace login {

// The two slots of an item: the key slot is the item's account field, the ksid slot its data.
enum class ItemSlot { Key, Ksid };

// Key names of the slots in the file store; fixed, since older files must stay readable.
inline constexpr const char* kKeySlotName = "acct";
inline constexpr const char* kKsidSlotName = "v_Data";

class SingleItemWrapper {
public:
    // Looks the item up; an item the keychain does not hold reads as blank.
    SingleItemWrapper(platform::Keychain& keychain, std::string identifier, std::string accessGroup);

    // The slot's bytes; empty when blank.
    [[nodiscard]] const std::vector<std::uint8_t>& objectForKey(ItemSlot slot) const;
    // Removes the item from the keychain and blanks it in memory.
    void resetKeychainItem();

private:
    platform::Keychain& m_keychain;
    std::string m_identifier;
    std::string m_accessGroup;
    platform::GenericPassword m_item;
};

class SafeSingleItemWrapper {
public:
    // filePath: the store's file. documentsCopy: where an older version kept the file; a copy there
    // is moved to filePath when filePath has none.
    SafeSingleItemWrapper(platform::Keychain& keychain, std::string identifier, std::string accessGroup,
                          std::filesystem::path filePath, const std::filesystem::path& documentsCopy);

    // The file store's value of the slot, nothing when absent.
    [[nodiscard]] std::optional<std::vector<std::uint8_t>> fileStoreForKey(ItemSlot slot) const;
    // Stores the value and writes the file atomically. True when stored (also when the slot already
    // held it, which writes nothing); false when the write failed, the value then being kept in
    // memory only.
    bool setFileStoreObject(std::vector<std::uint8_t> value, ItemSlot slot);
    // The keychain item's value of the slot, nothing when blank.
    [[nodiscard]] std::optional<std::vector<std::uint8_t>> keyChainStoreForKey(ItemSlot slot) const;
    // Deletes the file and the keychain item; what was loaded stays in memory.
    void resetSafeKeychainItem();

    [[nodiscard]] const std::filesystem::path& filePath() const { return m_filePath; }

private:
    SingleItemWrapper m_wrapper;
    platform::PlistDict m_fileStore;
    std::filesystem::path m_filePath;
};

}  // namespace login
