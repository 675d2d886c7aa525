# Helpers that give every target of ours the same warnings, tests and labels.

set(VR_WARNINGS -Wall -Wextra -Wpedantic -Wnon-virtual-dtor -Woverloaded-virtual -Wimplicit-fallthrough)

# vr_warnings(target): our warning set; errors when VR_WERROR is on.
function(vr_warnings target)
    target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX,C>:${VR_WARNINGS}>)
    if(VR_WERROR)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
endfunction()

# vr_add_library(name SOURCES ... [DEPS ...]) : one static library per subsystem.
function(vr_add_library name)
    cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PUBLIC_INCLUDES" ${ARGN})
    add_library(${name} STATIC ${ARG_SOURCES})
    vr_warnings(${name})
    if(ARG_PUBLIC_INCLUDES)
        target_include_directories(${name} PUBLIC ${ARG_PUBLIC_INCLUDES})
    endif()
    if(ARG_DEPS)
        target_link_libraries(${name} PUBLIC ${ARG_DEPS})
    endif()
endfunction()

# vr_add_test(name LABEL label [THREADED] SOURCES ... [DEPS ...]) : one GoogleTest binary per library.
# THREADED marks suites of code that runs on several threads: they belong to the target
# threaded_tests, which the ThreadSanitizer run builds and runs (its tree holds no other suite).
function(vr_add_test name)
    cmake_parse_arguments(ARG "THREADED" "LABEL" "SOURCES;DEPS" ${ARGN})
    if(NOT VR_BUILD_TESTS)
        return()
    endif()
    add_executable(${name} ${ARG_SOURCES})
    vr_warnings(${name})
    target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gmock GTest::gtest_main)
    if(ARG_THREADED)
        add_dependencies(threaded_tests ${name})
    endif()
    gtest_discover_tests(${name}
        DISCOVERY_MODE PRE_TEST
        DISCOVERY_TIMEOUT 60
        WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
        PROPERTIES LABELS "${ARG_LABEL}")
endfunction()

# vr_add_bench(name SOURCES ... [DEPS ...]) : a Google Benchmark binary under bench/.
function(vr_add_bench name)
    cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
    if(NOT VR_BUILD_BENCH)
        return()
    endif()
    add_executable(${name} ${ARG_SOURCES})
    vr_warnings(${name})
    target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark)
endfunction()

# vr_add_fuzzer(name SOURCES ... [DEPS ...]) : a libFuzzer target, built only in the fuzz configuration.
function(vr_add_fuzzer name)
    cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
    if(NOT VR_BUILD_FUZZ)
        return()
    endif()
    add_executable(${name} ${ARG_SOURCES})
    vr_warnings(${name})
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_libraries(${name} PRIVATE ${ARG_DEPS})
endfunction()

# vr_add_fuzz_folder(DEPS ...) : one libFuzzer target per source in the calling folder's fuzz/.
function(vr_add_fuzz_folder)
    cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/*.cpp)
    foreach(src ${sources})
        get_filename_component(fuzz_name ${src} NAME_WE)
        vr_add_fuzzer(${fuzz_name} SOURCES ${src} DEPS ${ARG_DEPS})
    endforeach()
endfunction()
