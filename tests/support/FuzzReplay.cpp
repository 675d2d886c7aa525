// The main of a fuzz target built without libFuzzer: it feeds every file named on the command line,
// and every file of every folder named there, to the target once. The sanitizer build runs each
// target over its seed corpus and its regressions this way, so an input that once crashed it keeps
// being tried by the ordinary test run.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

namespace fs = std::filesystem;

// A folder's files in name order, so that a failing run repeats the same way.
std::vector<fs::path> inputsOf(const fs::path& argument) {
    std::error_code error;
    if (!fs::is_directory(argument, error)) {
        return fs::is_regular_file(argument, error) ? std::vector<fs::path>{argument}
                                                    : std::vector<fs::path>{};
    }
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(argument, error)) {
        if (entry.is_regular_file(error)) {
            files.push_back(entry.path());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

bool replay(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", file.c_str());
        return false;
    }
    const std::vector<char> content{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // A buffer of exactly the input's size, as libFuzzer hands over, so that a read past the end
    // lands outside the allocation where the address sanitizer sees it.
    const auto data = std::make_unique<std::uint8_t[]>(content.size());
    std::copy(content.begin(), content.end(), data.get());
    // Named before the run, so that the last name printed is the input that crashed.
    std::fprintf(stderr, "%s\n", file.c_str());
    std::fflush(stderr);
    LLVMFuzzerTestOneInput(data.get(), content.size());
    return true;
}

}  // namespace

// A missing or empty folder is no failure: a target may have no seeds and no regressions yet.
int main(int argc, char** argv) {
    std::size_t count = 0;
    bool readable = true;
    for (int i = 1; i < argc; ++i) {
        for (const auto& file : inputsOf(argv[i])) {
            readable = replay(file) && readable;
            ++count;
        }
    }
    std::printf("%zu inputs replayed\n", count);
    return readable ? 0 : 1;
}
