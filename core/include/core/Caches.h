#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "core/CacheFormats.h"
#include "core/RoomModels.h"

namespace core {

// The category inventory and the rooms of each category as the server last sent them, under
// <caches>/cache/category, so the hall shows them before the server answers. Files are replaced
// whole. lastUpdateTime is the file's modification time in whole seconds, 0 when unknown.
class CacheUtil {
public:
    explicit CacheUtil(std::filesystem::path caches) : m_caches(std::move(caches)) {}

    [[nodiscard]] std::optional<CategoryInventory> loadCategoryInventory(
        std::uint32_t* lastUpdateTime = nullptr) const;
    [[nodiscard]] bool saveCategoryInventory(const CategoryInventory& inventory) const;

    [[nodiscard]] std::optional<CategoryRooms> loadCategory(std::int32_t type, std::int32_t subType,
                                                            std::uint32_t* lastUpdateTime = nullptr) const;
    [[nodiscard]] bool saveCategory(std::int32_t type, std::int32_t subType, std::uint32_t timestamp,
                                    const std::vector<RecommendRoomInfo>& rooms) const;

    [[nodiscard]] std::filesystem::path categoryFolder() const { return m_caches / "cache" / "category"; }

private:
    std::filesystem::path m_caches;
};

class QuickHistory;

class QuickHistoryListener {
public:
    virtual ~QuickHistoryListener() = default;
    virtual void onChanged(QuickHistory& history) = 0;
};

// The last room numbers typed into the join-by-number screen, newest first, with the names
// learned when those rooms were joined: <caches>/cache/<uin>/quick.history. An instance belongs to
// the account it was made for. Used on the main thread.
class QuickHistory {
public:
    static constexpr std::size_t kKept = 9;

    QuickHistory(std::filesystem::path caches, std::uint32_t uin);

    // The process's history, made and loaded on first use for the account then logged in; reset
    // drops it (at logout) so that the next use loads the next account's file.
    [[nodiscard]] static QuickHistory& defaultHistory(const std::filesystem::path& caches, std::uint32_t uin);
    static void reset();

    // Reads the file once; false when it is missing, unreadable, of another version or empty.
    bool load();
    // Writes the list when it changed; a failure keeps the change for the next save.
    bool save();
    // A new number goes to the front (a known one stays where it is); nothing is written yet.
    void addRecord(std::uint32_t number);
    // Names the record of the short id, else the one of the long id, moving it to the front; then
    // saves in every case.
    void setRecordWithShortId(std::uint64_t shortId, std::uint64_t longId,
                              const std::optional<std::string>& name);
    void clear();

    [[nodiscard]] const std::vector<QuickRoomInfo>& records() const { return m_records; }
    [[nodiscard]] std::uint32_t uin() const { return m_uin; }
    void setDelegate(std::weak_ptr<QuickHistoryListener> delegate) { m_delegate = std::move(delegate); }

private:
    void tell();
    [[nodiscard]] std::filesystem::path folder() const;

    std::filesystem::path m_caches;
    std::uint32_t m_uin;
    std::vector<QuickRoomInfo> m_records;
    bool m_loaded = false;
    bool m_changed = false;
    std::weak_ptr<QuickHistoryListener> m_delegate;
};

}  // namespace core
