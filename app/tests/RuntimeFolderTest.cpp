// The runtime folder a client gives Qt when the session has none: its own, private to the user,
// and nothing changed when the session names one.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "RuntimeFolder.h"
#include "testsupport/TempDir.h"

namespace app::runtimefoldertest {
namespace {

// Sets or clears a variable of the process for the test, and puts back what was there.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const std::optional<std::string>& value) : m_name(name) {
        if (const char* old = std::getenv(name)) {
            m_old = old;
        }
        set(value);
    }
    ~ScopedVariable() { set(m_old); }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    void set(const std::optional<std::string>& value) {
        if (value) {
            ::setenv(m_name, value->c_str(), 1);
        } else {
            ::unsetenv(m_name);
        }
    }
    const char* m_name;
    std::optional<std::string> m_old;
};

TEST(RuntimeFolder, OnlyAMissingOneIsProvidedAndItIsPrivate) {
    struct Row {
        const char* name;
        std::optional<std::string> runtime;
        bool provided;
    };
    const Row rows[] = {
        {"unset", std::nullopt, true},
        {"empty", std::string(), true},
        {"the session's", std::string("/run/user/4242"), false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        testsupport::TempDir home;
        const ScopedVariable homeVariable("VOICEROOMS_HOME", home.path().string());
        const ScopedVariable runtime("XDG_RUNTIME_DIR", row.runtime);
        const auto provided = provideRuntimeFolder();
        const std::string expected = (home.path() / "run").string();
        if (!row.provided) {
            EXPECT_FALSE(provided);
            EXPECT_EQ(std::getenv("XDG_RUNTIME_DIR"), *row.runtime);
            continue;
        }
        ASSERT_EQ(provided, expected);
        EXPECT_EQ(std::getenv("XDG_RUNTIME_DIR"), expected);
        struct stat info {};
        ASSERT_EQ(::stat(expected.c_str(), &info), 0);
        EXPECT_TRUE(S_ISDIR(info.st_mode));
        EXPECT_EQ(info.st_mode & 0777, 0700u) << "Qt wants the owner alone in it";
    }
}

}  // namespace
}  // namespace app::runtimefoldertest
