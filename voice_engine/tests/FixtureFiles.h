// How a test that reads a fixture file tells that the file is not there.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace fixtures {

// Fails the running test and names the file where it was looked for. The fixtures are read relative
// to the folder the tests run in (voice_engine/), so a run from another folder finds none: the full
// path tells which folder that was.
inline void ReportMissing(const std::string& path) {
    std::error_code error;
    const std::filesystem::path full = std::filesystem::absolute(path, error);
    ADD_FAILURE() << "fixture missing or unreadable: " << (error ? path : full.string());
}

}  // namespace fixtures
