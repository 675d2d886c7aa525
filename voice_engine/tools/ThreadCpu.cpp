/*
 * Sums the kernel's per-thread counters under /proc by thread name; subtracting an earlier sample
 * from a later one gives the use between them.
 */
#include "ThreadCpu.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace voicelab {

std::vector<ThreadGroupCpu> SampleThreadCpu() {
    std::vector<ThreadGroupCpu> groups;
    std::error_code error;
    // With error passed, a directory that cannot be opened gives an empty loop instead of an
    // exception.
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
        std::ifstream commFile(task.path() / "comm");
        std::ifstream schedFile(task.path() / "schedstat");
        std::string name;
        std::uint64_t runNs = 0;
        // Read only to reach the third field.
        std::uint64_t waitNs = 0;
        std::uint64_t slices = 0;
        // A thread that ended since the listing has no files left: it is skipped.
        if (!std::getline(commFile, name) || !(schedFile >> runNs >> waitNs >> slices)) {
            continue;
        }
        auto group = std::find_if(groups.begin(), groups.end(),
                                  [&](const ThreadGroupCpu& g) { return g.name == name; });
        if (group == groups.end()) {
            groups.push_back({name, 0, 0.0, 0});
            // push_back may move the elements, so the iterator is taken afresh.
            group = groups.end() - 1;
        }
        group->threads += 1;
        group->cpuMs += static_cast<double>(runNs) / 1e6;
        group->slices += slices;
    }
    return groups;
}

std::vector<ThreadGroupCpu> CpuSince(const std::vector<ThreadGroupCpu>& before,
                                     const std::vector<ThreadGroupCpu>& after) {
    // Names found only in before drop out, and thread counts stay those of after.
    std::vector<ThreadGroupCpu> since = after;
    for (ThreadGroupCpu& group : since) {
        const auto earlier = std::find_if(before.begin(), before.end(),
                                          [&](const ThreadGroupCpu& g) { return g.name == group.name; });
        if (earlier != before.end()) {
            // An ended thread takes its total with it: 30 + 20 ms before and 35 ms after would
            // give -15, held at 0.
            group.cpuMs = std::max(0.0, group.cpuMs - earlier->cpuMs);
            // Compared first because an unsigned difference would wrap.
            group.slices = group.slices >= earlier->slices ? group.slices - earlier->slices : 0;
        }
    }
    return since;
}

}  // namespace voicelab
