# Helpers that give every target of ours the same warnings, tests and labels.

set(VR_WARNINGS -Wall -Wextra -Wpedantic -Wnon-virtual-dtor -Woverloaded-virtual -Wimplicit-fallthrough)

# vr_warnings(target): our warning set; errors when VR_WERROR is on.
function(vr_warnings target)
    target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX,C>:${VR_WARNINGS}>)
    if(VR_UNITY_BUILD AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        # A batch includes the sources, so gcc takes a class in one of them that holds a type from
        # its anonymous namespace for a class in a header: the warning only fits real headers.
        target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-Wno-subobject-linkage>)
    endif()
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

# vr_test(name COMMAND command [arguments...] [WORKING_DIRECTORY dir]) : add_test, with the command
# run in a scratch folder of its own (cmake/run-in-scratch.sh: its own home, XDG folders, runtime
# and temporary folders, removed when it passes; a failed test's stays as /tmp/vr-<name>.XXXXXX),
# so that no test writes into the home or /tmp of whoever runs the suite. Every test of the project
# is added this way. As with add_test, a command that names an executable target runs that target's
# file.
function(vr_test name)
    cmake_parse_arguments(ARG "" "WORKING_DIRECTORY" "COMMAND" ${ARGN})
    list(POP_FRONT ARG_COMMAND command)
    if(TARGET ${command})
        get_target_property(type ${command} TYPE)
        if(type STREQUAL "EXECUTABLE")
            set(command $<TARGET_FILE:${command}>)
        endif()
    endif()
    set(where)
    if(ARG_WORKING_DIRECTORY)
        set(where WORKING_DIRECTORY ${ARG_WORKING_DIRECTORY})
    endif()
    add_test(NAME ${name}
             COMMAND ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/run-in-scratch.sh ${name} ${command}
                     ${ARG_COMMAND}
             ${where})
endfunction()

# vr_add_test(name LABEL label SOURCES ... [THREADED_SOURCES ...] [DEPS ...]) : one GoogleTest binary
# per library. THREADED_SOURCES names, relative to the calling folder, the test files among SOURCES
# whose tests run code on more than one thread. Only they can show a data race, so a ThreadSanitizer
# tree builds its binary from them alone (and none where there are none); the binary carries the
# label `threaded` and belongs to the target threaded_tests.
# CTest runs each binary whole, split into VR_TEST_SHARDS gtest shards: a process per test made the
# sanitizer runs spend most of their time starting processes. Run one test with
# `<binary> --gtest_filter=Suite.Name`.
set(VR_TEST_SHARDS 4 CACHE STRING "Processes CTest splits each test binary into (gtest shards)")
function(vr_add_test name)
    cmake_parse_arguments(ARG "" "LABEL" "SOURCES;THREADED_SOURCES;DEPS" ${ARGN})
    if(NOT VR_BUILD_TESTS)
        return()
    endif()
    set(threaded)
    foreach(source ${ARG_THREADED_SOURCES})
        get_filename_component(path ${source} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
        if(NOT EXISTS ${path})
            message(FATAL_ERROR "${name}: threaded test source ${source} does not exist")
        endif()
        list(APPEND threaded ${path})
    endforeach()
    if(VR_SANITIZE MATCHES "thread")
        if(NOT threaded)
            return()
        endif()
        set(ARG_SOURCES ${threaded})
    else()
        set(sources)
        foreach(source ${ARG_SOURCES})
            get_filename_component(path ${source} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
            list(APPEND sources ${path})
        endforeach()
        set(ARG_SOURCES ${sources} ${threaded})
        list(REMOVE_DUPLICATES ARG_SOURCES)
    endif()
    add_executable(${name} ${ARG_SOURCES})
    vr_warnings(${name})
    target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gmock GTest::gtest_main)
    set(labels ${ARG_LABEL})
    if(threaded)
        list(APPEND labels threaded)
        add_dependencies(threaded_tests ${name})
    endif()
    math(EXPR last "${VR_TEST_SHARDS} - 1")
    foreach(shard RANGE ${last})
        vr_test(${name}.${shard} COMMAND ${name} WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
        set_tests_properties(${name}.${shard} PROPERTIES
            LABELS "${labels}"
            ENVIRONMENT "GTEST_TOTAL_SHARDS=${VR_TEST_SHARDS};GTEST_SHARD_INDEX=${shard}")
    endforeach()
endfunction()

# vr_add_test_sources(name [SOURCES ...] [THREADED_SOURCES ...]) : more test files for a binary that
# vr_add_test made, sorted the same way (under ThreadSanitizer, the threaded ones only).
function(vr_add_test_sources name)
    cmake_parse_arguments(ARG "" "" "SOURCES;THREADED_SOURCES" ${ARGN})
    if(NOT TARGET ${name})
        return()
    endif()
    if(VR_SANITIZE MATCHES "thread")
        target_sources(${name} PRIVATE ${ARG_THREADED_SOURCES})
    else()
        target_sources(${name} PRIVATE ${ARG_SOURCES} ${ARG_THREADED_SOURCES})
    endif()
endfunction()

# vr_offscreen_qt_test(name) : the shards of a test binary that vr_add_test made run Qt offscreen,
# with LeakSanitizer told of the toolkit's own leaks.
function(vr_offscreen_qt_test name)
    math(EXPR last "${VR_TEST_SHARDS} - 1")
    foreach(shard RANGE ${last})
        set_property(TEST ${name}.${shard} APPEND PROPERTY ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
                     "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/ui/kit/tests/qt-leaks.supp")
    endforeach()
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

# The main that replays a fuzz target's inputs where there is no libFuzzer.
set(VR_FUZZ_REPLAYER ${CMAKE_CURRENT_LIST_DIR}/../tests/support/FuzzReplay.cpp)
if(VR_BUILD_FUZZ)
    # scripts/fuzz.sh builds the target `fuzzers` and runs what fuzzers.txt lists, one target a
    # line: name, binary, seed corpus and regressions, separated by tabs. Written afresh by every
    # configure, so a removed target leaves no line behind.
    add_custom_target(fuzzers)
    file(WRITE ${CMAKE_BINARY_DIR}/fuzzers.txt "")
endif()

# vr_add_fuzzer(name SOURCES ... [DEPS ...]) : a libFuzzer target in the fuzz configuration. In an
# AddressSanitizer build with tests, the same target is built as a replayer of its seed corpus
# (fuzz/corpus/<name>/) and of the inputs that once made it fail (fuzz/regressions/<name>/), both
# under the calling folder and either possibly missing, and CTest runs it with the label `fuzz`.
function(vr_add_fuzzer name)
    cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
    set(inputs ${CMAKE_CURRENT_SOURCE_DIR}/fuzz)
    if(VR_BUILD_FUZZ)
        add_executable(${name} ${ARG_SOURCES})
        vr_warnings(${name})
        target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
        target_link_options(${name} PRIVATE -fsanitize=fuzzer)
        target_link_libraries(${name} PRIVATE ${ARG_DEPS})
        add_dependencies(fuzzers ${name})
        file(APPEND ${CMAKE_BINARY_DIR}/fuzzers.txt
             "${name}\t${CMAKE_CURRENT_BINARY_DIR}/${name}\t${inputs}/corpus/${name}\t${inputs}/regressions/${name}\n")
    elseif(VR_BUILD_TESTS AND VR_SANITIZE MATCHES "address")
        add_executable(${name} ${ARG_SOURCES} ${VR_FUZZ_REPLAYER})
        # Kept out of a batch with the target's source, whose private names it must not meet.
        set_target_properties(${name} PROPERTIES UNITY_BUILD OFF)
        vr_warnings(${name})
        target_link_libraries(${name} PRIVATE ${ARG_DEPS})
        vr_test(fuzz.${name}
                COMMAND ${name} ${inputs}/corpus/${name} ${inputs}/regressions/${name}
                WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
        set_tests_properties(fuzz.${name} PROPERTIES LABELS fuzz)
    endif()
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
