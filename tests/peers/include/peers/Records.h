#pragma once

namespace peers {

// Whether a fake keeps each request it served for the test to read, or only counts them: a server
// that runs for hours, whose owner has seen every request as it came, need not grow with them.
enum class Records { Kept, Counted };

}  // namespace peers
