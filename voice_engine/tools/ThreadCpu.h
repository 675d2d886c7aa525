// CPU time and wake-ups of this process's threads, grouped by thread name, from the kernel's
// per-thread scheduler counters. Linux only; elsewhere the list is empty.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace voicelab {

struct ThreadGroupCpu {
    std::string name;
    int threads = 0;
    double cpuMs = 0.0;        // time on a processor
    std::uint64_t slices = 0;  // times the thread was put on a processor: about its wake-ups
};

// The process's live threads now, one entry per name in order of first appearance.
[[nodiscard]] std::vector<ThreadGroupCpu> SampleThreadCpu();

// after minus before, by name; groups that only after has count whole.
[[nodiscard]] std::vector<ThreadGroupCpu> CpuSince(const std::vector<ThreadGroupCpu>& before,
                                                   const std::vector<ThreadGroupCpu>& after);

}  // namespace voicelab
