/*
 * Wraps the C library's memory and case-blind comparison calls, with null checks on the memory
 * ones.
 */
#include "libCSys/SysUtil.h"

#include <strings.h>
#include <cstring>

void* SysMemFill(void* target, int value, std::size_t count) {
    if (target == nullptr) {
        return nullptr;
    }
    return std::memset(target, value, count);
}

void* SysMemCopy(void* target, const void* source, std::size_t count) {
    if (target == nullptr || source == nullptr) {
        return target;
    }
    // The two ranges must not overlap, as memcpy requires; both comparisons below need non-null
    // texts.
    return std::memcpy(target, source, count);
}

int SysStrCaseCmp(const char* a, const char* b) {
    return strcasecmp(a, b);
}

int SysStrNCaseCmp(const char* a, const char* b, std::size_t n) {
    return strncasecmp(a, b, n);
}
