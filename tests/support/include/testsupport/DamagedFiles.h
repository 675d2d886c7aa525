#pragma once
// The damage a disk, another tool or a killed process does to a database file, for the tests of
// the stores that must survive it without losing what was in it.

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace testsupport {

[[nodiscard]] inline std::string fileContent(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct FileDamage {
    const char* name;
    std::function<void(const std::filesystem::path&)> apply;
};

// For a database of 4-KiB pages with more than one page (SQLite's default page size).
[[nodiscard]] inline std::vector<FileDamage> databaseDamages() {
    return {
        {"truncated inside the second page",
         [](const auto& path) { std::filesystem::resize_file(path, 6000); }},
        {"bytes that are not a database",
         [](const auto& path) { std::ofstream(path, std::ios::binary) << std::string(8192, 'Z'); }},
        // The second page's type byte: a leaf (0x0d) becomes an interior page (0x05) and back.
        {"one bit flipped in a page header",
         [](const auto& path) {
             std::string bytes = fileContent(path);
             bytes.at(4096) = static_cast<char>(bytes.at(4096) ^ 0x08);
             std::ofstream(path, std::ios::binary) << bytes;
         }},
    };
}

// The copies "<file>.damaged-..." kept beside the file.
[[nodiscard]] inline std::vector<std::filesystem::path> keptAside(const std::filesystem::path& file) {
    std::vector<std::filesystem::path> kept;
    for (const auto& entry : std::filesystem::directory_iterator(file.parent_path())) {
        if (entry.path().filename().string().starts_with(file.filename().string() + ".damaged-")) {
            kept.push_back(entry.path());
        }
    }
    return kept;
}

}  // namespace testsupport
