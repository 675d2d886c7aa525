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
    # The debug information is line tables and function names (-g1 in the presets), compressed: a
    # sanitizer's report needs no more, and each test binary carries its own copy.
    list(APPEND _vr_san_flags -gz)
    # gcc's flow warnings see the instrumentation too: at -O1 they take libstdc++'s regex, memset and
    # a vector's resize for uninitialised or overflowing. The ci build, without it, keeps them as
    # errors.
    list(APPEND _vr_san_flags -Wno-maybe-uninitialized -Wno-stringop-overflow -Wno-array-bounds)
    # Each test binary and fuzz replayer links whole libraries and calls a part of them: the linker
    # drops the functions nothing calls, with their sanitizer records.
    list(APPEND _vr_san_flags -ffunction-sections -fdata-sections)
    add_compile_options(${_vr_san_flags})
    add_link_options(-fsanitize=${VR_SANITIZE} -gz -Wl,--gc-sections)
    if(VR_SANITIZE MATCHES "thread")
        # Races wholly inside uninstrumented system libraries are not ours: their suppressions
        # (tsan-system-libraries.supp, where each is explained) are compiled into every program,
        # so that a test binary run by hand judges our code as CTest does.
        file(READ ${CMAKE_CURRENT_LIST_DIR}/tsan-system-libraries.supp _vr_tsan_suppressions)
        file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/tsan_default_suppressions.cpp
             CONTENT "extern \"C\" const char* __tsan_default_suppressions() {\n    return R\"vr(@_vr_tsan_suppressions@)vr\";\n}\n"
             @ONLY)
        set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
                     ${CMAKE_CURRENT_LIST_DIR}/tsan-system-libraries.supp)
        add_library(vr_tsan_suppressions OBJECT ${CMAKE_BINARY_DIR}/tsan_default_suppressions.cpp)
        # Only programs take it: a static library's copy would never be linked in (the runtime's
        # own weak definition satisfies the reference).
        link_libraries($<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:vr_tsan_suppressions>)
    endif()
    if(VR_SANITIZE MATCHES "address")
        # Position-independent, every pointer in the sanitizers' per-check records (the bulk of a
        # test binary's data) would need a relocation at load time, a third of each binary on disk;
        # fixed addresses need none. ThreadSanitizer's memory layout wants a position-independent
        # executable, so only AddressSanitizer builds go without.
        add_link_options(-no-pie)
    endif()
endif()
if(VR_BUILD_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
        message(FATAL_ERROR "VR_BUILD_FUZZ needs clang (use the 'fuzz' preset)")
    endif()
    # Libraries get coverage instrumentation; fuzz targets add the libFuzzer main.
    add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined)
endif()
