#pragma once
// Says a store's failed writes once: the first failure logs the file and the error, the failures
// after it are silent until a write succeeds again, so that a read-only file or a full disk gives
// one line and not one per change.
//
// Belongs to the owner of one file and is guarded by the owner's lock.

#include <filesystem>
#include <string>
#include <string_view>

namespace platform {

class WriteFailureNote {
public:
    explicit WriteFailureNote(std::string component) : m_component(std::move(component)) {}

    void failed(const std::filesystem::path& file, std::string_view reason);
    void succeeded() { m_reported = false; }

private:
    std::string m_component;
    bool m_reported = false;
};

}  // namespace platform
