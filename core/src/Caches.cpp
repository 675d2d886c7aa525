/*
 * Loads and saves the room lists and the quick-join history as files, through the encoders and
 * decoders of CacheFormats. A CacheUtil load reads the file, notes its time and decodes it; when
 * reading or decoding fails it returns nothing and a time of 0. QuickHistory holds its records in
 * memory: changes set m_changed, and save() writes the file only then. One shared instance, its
 * pointer guarded by a mutex, is made by defaultHistory() and dropped by reset().
 */
#include "core/Caches.h"

#include <algorithm>
#include <string>

#include "platform/Files.h"
#include "platform/HomeFiles.h"

namespace core {

namespace {

// A time that cannot be read and one of zero or less both give 0, the value that stands for never
// fetched.
std::uint32_t modificationSeconds(const std::filesystem::path& file) {
    const auto seconds = platform::modificationTime(file);
    return seconds && *seconds > 0 ? static_cast<std::uint32_t>(*seconds) : 0;
}

constexpr platform::PlaceName kCachePlace{"core", "room list cache"};

// Read as the cache is written: a link in the place of the file or of a folder on its way, wherever
// it leads, is moved aside, and the list asked of the server and saved anew.
std::optional<std::vector<std::uint8_t>> readCacheFile(const std::filesystem::path& file,
                                                       std::uint32_t* lastUpdateTime) {
    if (lastUpdateTime != nullptr) {
        *lastUpdateTime = 0;
    }
    auto bytes = platform::readHomeFile(file, platform::homefile::kRoomListCache, kCachePlace);
    if (!bytes.ok()) {
        return std::nullopt;
    }
    // Filled only once the bytes are read, so a file that could not be read reports 0.
    if (lastUpdateTime != nullptr) {
        *lastUpdateTime = modificationSeconds(file);
    }
    return std::move(bytes).value();
}

// Bytes that are no cache are moved aside, kept for a look, so that the list is asked of the server
// at once and its answer saved in their place.
template <class T>
std::optional<T> decodedCache(const std::filesystem::path& file,
                              const std::optional<std::vector<std::uint8_t>>& bytes,
                              std::optional<T> (*decode)(std::span<const std::uint8_t>)) {
    if (!bytes) {
        return std::nullopt;
    }
    auto value = decode(*bytes);
    if (!value) {
        (void)platform::moveFileAside(file, "not a whole room list cache", kCachePlace);
    }
    return value;
}

// Type 1 with subtype 23 gives 1_23.rc; the underscore keeps it apart from type 12 with subtype 3.
std::string categoryFileName(std::int32_t type, std::int32_t subType) {
    return std::to_string(type) + "_" + std::to_string(subType) + ".rc";
}

}  // namespace

// A cache that does not load counts as never fetched: its file's time would make the lists take
// it for fresh and not ask the server until the refresh interval passed, showing nothing.
namespace {
template <class T>
std::optional<T> loadedCache(std::optional<T> value, std::uint32_t* lastUpdateTime) {
    // Needed because readCacheFile has already set the time when the bytes could be read but did
    // not decode.
    if (!value && lastUpdateTime != nullptr) {
        *lastUpdateTime = 0;
    }
    return value;
}
}  // namespace

std::optional<CategoryInventory> CacheUtil::loadCategoryInventory(std::uint32_t* lastUpdateTime) const {
    const auto file = categoryFolder() / "rvx.cif";
    const auto bytes = readCacheFile(file, lastUpdateTime);
    return loadedCache(decodedCache(file, bytes, &decodeCategoryInventory), lastUpdateTime);
}

bool CacheUtil::saveCategoryInventory(const CategoryInventory& inventory) const {
    return platform::makeFolders(categoryFolder()).ok() &&
           platform::writeFileAtomically(categoryFolder() / "rvx.cif", encodeCategoryInventory(inventory))
               .ok();
}

std::optional<CategoryRooms> CacheUtil::loadCategory(std::int32_t type, std::int32_t subType,
                                                     std::uint32_t* lastUpdateTime) const {
    const auto file = categoryFolder() / categoryFileName(type, subType);
    const auto bytes = readCacheFile(file, lastUpdateTime);
    return loadedCache(decodedCache(file, bytes, &decodeCategoryRooms), lastUpdateTime);
}

bool CacheUtil::saveCategory(std::int32_t type, std::int32_t subType, std::uint32_t timestamp,
                             const std::vector<RecommendRoomInfo>& rooms) const {
    return platform::makeFolders(categoryFolder()).ok() &&
           platform::writeFileAtomically(categoryFolder() / categoryFileName(type, subType),
                                         encodeCategoryRooms(timestamp, rooms))
               .ok();
}

namespace {

std::mutex defaultMutex;
std::unique_ptr<QuickHistory> defaultInstance;  // guarded by defaultMutex

}  // namespace

QuickHistory::QuickHistory(std::filesystem::path caches, std::uint32_t uin)
    : m_caches(std::move(caches)), m_uin(uin) {}

// Only the call that makes the instance uses caches and uin; later calls return the same one
// whatever they pass, until reset(). The lock covers making and dropping the instance, not the use
// of the reference, which must end before reset().
QuickHistory& QuickHistory::defaultHistory(const std::filesystem::path& caches, std::uint32_t uin) {
    std::lock_guard lock(defaultMutex);
    if (!defaultInstance) {
        defaultInstance = std::make_unique<QuickHistory>(caches, uin);
        defaultInstance->load();
    }
    return *defaultInstance;
}

void QuickHistory::reset() {
    std::lock_guard lock(defaultMutex);
    defaultInstance.reset();
}

std::filesystem::path QuickHistory::folder() const {
    return m_caches / "cache" / std::to_string(m_uin);
}

// Reads the file at most once; later calls return true without looking at it. A failure leaves
// m_records as they were.
bool QuickHistory::load() {
    if (m_loaded) {
        return true;
    }
    m_loaded = true;  // a failed load is not repeated
    auto bytes = platform::readHomeFile(folder() / "quick.history", platform::homefile::kRoomListCache,
                                        {"core", "quick-join history"});
    if (!bytes.ok()) {
        return false;
    }
    auto records = decodeQuickHistory(bytes.value());
    if (!records) {
        return false;
    }
    m_records = std::move(*records);
    return true;
}

bool QuickHistory::save() {
    if (!m_changed) {
        return true;
    }
    const bool written =
        platform::makeFolders(folder()).ok() &&
        platform::writeFileAtomically(folder() / "quick.history", encodeQuickHistory(m_records)).ok();
    // A failed write keeps the mark, so the next save() tries again.
    m_changed = !written;
    return written;
}

// Puts a new number at the front and, past kKept, drops the record at the back; a known number
// keeps its place. Nothing is written here and the delegate is not told: the next save() does the
// writing.
void QuickHistory::addRecord(std::uint32_t number) {
    const auto found = std::find_if(m_records.begin(), m_records.end(),
                                    [&](const QuickRoomInfo& r) { return r.ID == number; });
    if (found != m_records.end()) {
        return;
    }
    m_records.insert(m_records.begin(), QuickRoomInfo{number, std::nullopt});
    m_changed = true;
    if (m_records.size() > kKept) {
        m_records.pop_back();
    }
}

// Looks for the record by the short ID first and by the long one if that fails. A name that
// differs from the stored one moves the record to the front; the ID it was stored under stays.
void QuickHistory::setRecordWithShortId(std::uint64_t shortId, std::uint64_t longId,
                                        const std::optional<std::string>& name) {
    auto found = std::find_if(m_records.begin(), m_records.end(),
                              [&](const QuickRoomInfo& r) { return r.ID == shortId; });
    if (found == m_records.end()) {
        found = std::find_if(m_records.begin(), m_records.end(),
                             [&](const QuickRoomInfo& r) { return r.ID == longId; });
    }
    if (found != m_records.end() && name && found->name != name) {
        found->name = name;
        // With records A, B, C and C found, the order becomes C, A, B. The name is set first,
        // because after the rotation found may point at another record.
        std::rotate(m_records.begin(), found, found + 1);
        m_changed = true;
        tell();
    }
    // Runs even when no record matched, so that a number from addRecord() is written as well.
    save();
}

void QuickHistory::clear() {
    if (m_records.empty()) {
        return;
    }
    m_records.clear();
    m_changed = true;
    tell();
    save();
}

// The weak pointer is locked for the call, so the delegate cannot be destroyed while it runs; one
// already gone is skipped.
void QuickHistory::tell() {
    if (auto delegate = m_delegate.lock()) {
        delegate->onChanged(*this);
    }
}

}  // namespace core
