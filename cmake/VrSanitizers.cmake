# Sanitizers apply to every target, so that libraries and tests agree on the runtime.
if(VR_SANITIZE)
    set(_vr_san_flags -fsanitize=${VR_SANITIZE} -fno-omit-frame-pointer)
    if(VR_SANITIZE MATCHES "undefined")
        list(APPEND _vr_san_flags -fno-sanitize-recover=undefined)
    endif()
    if(VR_SANITIZE MATCHES "thread" AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        # Asio's headers use atomic_thread_fence, which gcc warns about once per use under TSan;
        # our own code has no fences, so the warning only buries real ones.
        list(APPEND _vr_san_flags -Wno-tsan)
    endif()
    add_compile_options(${_vr_san_flags})
    add_link_options(-fsanitize=${VR_SANITIZE})
endif()
if(VR_BUILD_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
        message(FATAL_ERROR "VR_BUILD_FUZZ needs clang (use the 'fuzz' preset)")
    endif()
    # Libraries get coverage instrumentation; fuzz targets add the libFuzzer main.
    add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined)
endif()
