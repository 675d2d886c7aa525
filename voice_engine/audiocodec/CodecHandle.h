// Move-only owner of one C library handle. A live handle is never null: factories that can fail
// return std::optional<CodecHandle>, so no object exists in a half-made state.
#pragma once

#include <utility>

#include "libOSCpp/SysLog.h"

namespace audiocodec {

template <class T, void (*Release)(T*)>
class CodecHandle {
public:
    explicit CodecHandle(T* handle) : m_handle(handle) { ENGINE_ASSERT(handle != nullptr); }
    CodecHandle(CodecHandle&& other) noexcept : m_handle(std::exchange(other.m_handle, nullptr)) {}
    CodecHandle& operator=(CodecHandle&& other) noexcept {
        if (this != &other) {
            Free();
            m_handle = std::exchange(other.m_handle, nullptr);
        }
        return *this;
    }
    CodecHandle(const CodecHandle&) = delete;
    CodecHandle& operator=(const CodecHandle&) = delete;
    ~CodecHandle() { Free(); }

    T* get() const { return m_handle; }

private:
    void Free() {
        if (m_handle != nullptr) {
            Release(m_handle);
            m_handle = nullptr;
        }
    }

    T* m_handle;
};

}  // namespace audiocodec
