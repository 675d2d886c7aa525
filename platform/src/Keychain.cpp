/*
 * Stores generic-password items in one property-list file, a dictionary with an entry for each
 * pair of access group and identifier. The methods that change the file take the instance mutex,
 * then an exclusive lock file, and store() and remove() then read the whole dictionary, alter one
 * entry and write it all back. Lookups take the mutex but no file lock. Errors are returned as
 * StorageError values, except by find(), which has no way to report them.
 */
#include "platform/Keychain.h"

#include "StoreFile.h"
#include "platform/Plist.h"

namespace platform {

namespace {

constexpr detail::StoreName kKeychainStore{"keychain", "keychain"};

using detail::FileLock;

// Group "a" with identifier "b:c" gives "1:a:b:c", while group "a:b" with identifier "c" gives
// "3:a:b:c"; without the length both would be "a:b:c".
std::string itemKey(const std::string& identifier, const std::string& accessGroup) {
    // The group goes first with its length, so that no identifier can pose as another group's.
    return std::to_string(accessGroup.size()) + ":" + accessGroup + ":" + identifier;
}

bool validNames(const std::string& identifier, const std::string& accessGroup) {
    return detail::isStorableText(identifier) && detail::isStorableText(accessGroup);
}

// A field that is absent or of another type comes back empty, so an incomplete entry still yields
// an item and not an error.
GenericPassword itemFrom(const PlistDict& fields) {
    auto bytesOf = [&](const char* key) {
        auto field = fields.find(key);
        const PlistData* bytes = field == fields.end() ? nullptr : field->second.as<PlistData>();
        return bytes != nullptr ? *bytes : PlistData{};
    };
    auto textOf = [&](const char* key) {
        auto field = fields.find(key);
        const std::string* text = field == fields.end() ? nullptr : field->second.as<std::string>();
        return text != nullptr ? *text : std::string{};
    };
    GenericPassword item;
    item.account = bytesOf("account");
    item.data = bytesOf("data");
    item.label = textOf("label");
    item.description = textOf("description");
    return item;
}

}  // namespace

Keychain::Keychain(std::filesystem::path folder) : m_folder(std::move(folder)) {}

// Turns every lookup() error into "not found". A caller that must tell an absent item from an
// unreadable store has to use lookup().
std::optional<GenericPassword> Keychain::find(const std::string& identifier,
                                              const std::string& accessGroup) const {
    auto found = lookup(identifier, accessGroup);
    return found.ok() ? std::move(found.value()) : std::nullopt;
}

Result<std::optional<GenericPassword>, StorageError> Keychain::lookup(const std::string& identifier,
                                                                      const std::string& accessGroup) const {
    if (!validNames(identifier, accessGroup)) {
        return fail(StorageError::InvalidName);
    }
    std::lock_guard lock(m_mutex);
    // Changes replace the file by a rename, so a read needs no lock to see a whole file.
    auto items = detail::readStore(file(), kKeychainStore);
    if (!items.ok()) {
        return fail(items.error());
    }
    auto it = items.value().find(itemKey(identifier, accessGroup));
    if (it == items.value().end()) {
        // Absence is a success that holds an empty optional, distinct from the error results
        // above.
        return std::optional<GenericPassword>();
    }
    const auto* fields = it->second.as<PlistDict>();
    if (fields == nullptr) {
        return fail(StorageError::BadFormat);
    }
    return std::optional<GenericPassword>(itemFrom(*fields));
}

Result<void, StorageError> Keychain::store(const std::string& identifier, const std::string& accessGroup,
                                           const GenericPassword& item) {
    // The label and description are written as text and must pass the same check as the names; the
    // account and data are bytes and are not checked here.
    if (!validNames(identifier, accessGroup) || !detail::isStorableText(item.label) ||
        !detail::isStorableText(item.description)) {
        return fail(StorageError::InvalidName);
    }
    std::lock_guard lock(m_mutex);
    if (auto folder = makePrivateFolder(m_folder); !folder.ok()) {
        return folder;
    }
    FileLock fileLock(detail::lockFileOf(file()), FileLock::Mode::Exclusive);
    if (!fileLock.held()) {
        return fail(StorageError::AccessDenied);
    }
    // Read only once the file lock is held. If two processes read first and locked later, both
    // would start from the same dictionary, and the second write would drop the first one's entry.
    auto items = detail::readStore(file(), kKeychainStore);
    // Stopping here keeps a store that could not be read from being overwritten by one holding
    // just the new item.
    if (!items.ok()) {
        return fail(items.error());
    }
    // Replaces an existing entry as a whole: an empty label in the new item erases the old label.
    items.value().insert_or_assign(itemKey(identifier, accessGroup),
                                   PlistValue(PlistDict{{"identifier", PlistValue(identifier)},
                                                        {"accessGroup", PlistValue(accessGroup)},
                                                        {"account", PlistValue(item.account)},
                                                        {"data", PlistValue(item.data)},
                                                        {"label", PlistValue(item.label)},
                                                        {"description", PlistValue(item.description)}}));
    return writePlist(file(), PlistValue(std::move(items.value())), 0600);
}

Result<void, StorageError> Keychain::remove(const std::string& identifier, const std::string& accessGroup) {
    if (!validNames(identifier, accessGroup)) {
        return fail(StorageError::InvalidName);
    }
    std::lock_guard lock(m_mutex);
    std::error_code ec;
    if (!std::filesystem::exists(m_folder, ec)) {
        return {};  // nothing was ever stored
    }
    if (!isOwnFolder(m_folder)) {
        return fail(StorageError::AccessDenied);
    }
    FileLock fileLock(detail::lockFileOf(file()), FileLock::Mode::Exclusive);
    if (!fileLock.held()) {
        return fail(StorageError::AccessDenied);
    }
    auto items = detail::readStore(file(), kKeychainStore);
    if (!items.ok()) {
        return fail(items.error());
    }
    // Removing an item that is not there succeeds, and the file is not rewritten.
    if (items.value().erase(itemKey(identifier, accessGroup)) == 0) {
        return {};
    }
    return writePlist(file(), PlistValue(std::move(items.value())), 0600);
}

// Does not itself check that the store is damaged; that is for the caller to decide, for instance
// after lookup() failed with BadFormat. A folder that fails isOwnFolder() gives NotFound here,
// where remove() gives AccessDenied.
Result<std::filesystem::path, StorageError> Keychain::moveDamagedAside() {
    std::lock_guard lock(m_mutex);
    if (!isOwnFolder(m_folder)) {
        return fail(StorageError::NotFound);
    }
    FileLock fileLock(detail::lockFileOf(file()), FileLock::Mode::Exclusive);
    if (!fileLock.held()) {
        return fail(StorageError::AccessDenied);
    }
    return detail::moveAside(file());
}

}  // namespace platform
