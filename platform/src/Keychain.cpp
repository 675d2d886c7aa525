#include "platform/Keychain.h"

#include "platform/Plist.h"

namespace platform {

namespace {

std::string itemKey(const std::string& identifier, const std::string& accessGroup) {
    // The group goes first with its length, so that no identifier can pose as another group's.
    return std::to_string(accessGroup.size()) + ":" + accessGroup + ":" + identifier;
}

PlistDict load(const std::filesystem::path& file) {
    auto items = readPlistDict(file);
    return items.ok() ? std::move(items.value()) : PlistDict{};
}

}  // namespace

Keychain::Keychain(std::filesystem::path folder) : m_folder(std::move(folder)) {}

std::optional<GenericPassword> Keychain::find(const std::string& identifier,
                                              const std::string& accessGroup) const {
    std::lock_guard lock(m_mutex);
    const PlistDict items = load(file());
    auto it = items.find(itemKey(identifier, accessGroup));
    if (it == items.end()) {
        return std::nullopt;
    }
    const auto* fields = it->second.as<PlistDict>();
    if (fields == nullptr) {
        return std::nullopt;
    }
    GenericPassword item;
    auto bytesOf = [&](const char* key) {
        auto field = fields->find(key);
        const PlistData* bytes = field == fields->end() ? nullptr : field->second.as<PlistData>();
        return bytes != nullptr ? *bytes : PlistData{};
    };
    auto textOf = [&](const char* key) {
        auto field = fields->find(key);
        const std::string* text = field == fields->end() ? nullptr : field->second.as<std::string>();
        return text != nullptr ? *text : std::string{};
    };
    item.account = bytesOf("account");
    item.data = bytesOf("data");
    item.label = textOf("label");
    item.description = textOf("description");
    return item;
}

Result<void, StorageError> Keychain::store(const std::string& identifier, const std::string& accessGroup,
                                           const GenericPassword& item) {
    std::lock_guard lock(m_mutex);
    if (auto folder = makePrivateFolder(m_folder); !folder.ok()) {
        return folder;
    }
    PlistDict items = load(file());
    items.insert_or_assign(itemKey(identifier, accessGroup),
                           PlistValue(PlistDict{{"identifier", PlistValue(identifier)},
                                                {"accessGroup", PlistValue(accessGroup)},
                                                {"account", PlistValue(item.account)},
                                                {"data", PlistValue(item.data)},
                                                {"label", PlistValue(item.label)},
                                                {"description", PlistValue(item.description)}}));
    return writePlist(file(), PlistValue(std::move(items)), 0600);
}

Result<void, StorageError> Keychain::remove(const std::string& identifier, const std::string& accessGroup) {
    std::lock_guard lock(m_mutex);
    PlistDict items = load(file());
    if (items.erase(itemKey(identifier, accessGroup)) == 0) {
        return {};
    }
    if (auto folder = makePrivateFolder(m_folder); !folder.ok()) {
        return folder;
    }
    return writePlist(file(), PlistValue(std::move(items)), 0600);
}

}  // namespace platform
