// Null-safe memory helpers and name comparison.
#pragma once

#include <cstddef>

// Fills count bytes of target with value; returns target, or nullptr when target is null.
void* SysMemFill(void* target, int value, std::size_t count);
// Copies count bytes; does nothing when either pointer is null. Returns target.
void* SysMemCopy(void* target, const void* source, std::size_t count);

// Whole texts compared ignoring ASCII letter case; 0 when equal.
int SysStrCaseCmp(const char* a, const char* b);
// The first n characters compared ignoring ASCII letter case; 0 when equal.
int SysStrNCaseCmp(const char* a, const char* b, std::size_t n);
