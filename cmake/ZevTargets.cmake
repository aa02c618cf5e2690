# Helpers that give every folder the same shape: one static library per folder, one GoogleTest
# binary per test folder labelled with the folder's name, benchmarks that build but never run in tests.

include(GoogleTest)

# zev_library(<target> [DEPS <targets>...]) builds every .cpp below the calling folder.
function(zev_library target)
    cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
    if(NOT sources)
        # A folder that has only headers so far.
        add_library(${target} INTERFACE)
        target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR})
        target_link_libraries(${target} INTERFACE ${ARG_DEPS})
        return()
    endif()
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${target} PUBLIC ${ARG_DEPS})
    zev_warnings(${target})
endfunction()

# zev_test(<label> [SOURCES <files>...] [DEPS <targets>...]) builds the given sources, or every .cpp of
# the calling test folder, into test_<label>; CTest runs each test case on its own, labelled <label>.
function(zev_test label)
    cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
    if(ARG_SOURCES)
        set(sources ${ARG_SOURCES})
    else()
        file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    endif()
    if(NOT sources)
        return()
    endif()
    set(target test_${label})
    string(REPLACE "-" "_" target ${target})
    add_executable(${target} ${sources})
    target_link_libraries(${target} PRIVATE ${ARG_DEPS} GTest::gmock GTest::gtest_main Threads::Threads)
    target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
    zev_warnings(${target})
    gtest_discover_tests(${target}
        DISCOVERY_MODE PRE_TEST
        WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
        PROPERTIES LABELS ${label} TIMEOUT 300)
endfunction()

# zev_benchmark(<name> SOURCES <files>... [DEPS <targets>...]) builds bench_<name>.
function(zev_benchmark name)
    cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
    add_executable(bench_${name} ${ARG_SOURCES})
    target_link_libraries(bench_${name} PRIVATE ${ARG_DEPS} Threads::Threads)
    target_include_directories(bench_${name} PRIVATE ${PROJECT_SOURCE_DIR})
    zev_warnings(bench_${name})
    set_property(GLOBAL APPEND PROPERTY ZEV_BENCHMARKS bench_${name})
endfunction()

# zev_fuzzer(<name> SOURCES <files>... [DEPS <targets>...]) builds the libFuzzer target fuzz_<name> in the
# fuzz build (clang, ZEV_FUZZ). Every other build makes replay_<name> of the same sources instead, a test
# labelled "fuzz" that runs the target's seeds and its checked-in corpus folder (corpus/, when present).
function(zev_fuzzer name)
    cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
    if(ZEV_FUZZ)
        set(target fuzz_${name})
        add_executable(${target} ${ARG_SOURCES} ${PROJECT_SOURCE_DIR}/fuzz/support/SeedWriter.cpp)
        target_link_options(${target} PRIVATE -fsanitize=fuzzer)
    else()
        set(target replay_${name})
        add_executable(${target} ${ARG_SOURCES} ${PROJECT_SOURCE_DIR}/fuzz/support/ReplayMain.cpp)
        add_test(NAME fuzz.${name} COMMAND ${target} ${CMAKE_CURRENT_SOURCE_DIR}/corpus)
        set_tests_properties(fuzz.${name} PROPERTIES LABELS fuzz TIMEOUT 300)
    endif()
    target_link_libraries(${target} PRIVATE ${ARG_DEPS} Threads::Threads)
    target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
    zev_warnings(${target})
endfunction()
