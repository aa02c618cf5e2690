# Build flavours, warnings and sanitizers.

option(ZEV_WERROR "Treat warnings in the project's own code as errors" ON)
set(ZEV_SANITIZE "" CACHE STRING "Sanitizer build: empty, address or thread")
set_property(CACHE ZEV_SANITIZE PROPERTY STRINGS "" address thread)

if(NOT CMAKE_BUILD_TYPE)
    set(CMAKE_BUILD_TYPE Release CACHE STRING "Build type" FORCE)
endif()

# Release keeps assertions: NDEBUG is never defined by our flavours.
set(CMAKE_C_FLAGS_RELEASE "-O2" CACHE STRING "" FORCE)
set(CMAKE_CXX_FLAGS_RELEASE "-O2" CACHE STRING "" FORCE)
set(CMAKE_CXX_FLAGS_DEBUG "-O0 -g" CACHE STRING "" FORCE)
set(CMAKE_CXX_FLAGS_RELWITHDEBINFO "-O1 -g" CACHE STRING "" FORCE)

# The fuzz build (clang): every target is instrumented for coverage and runs under ASan and UBSan, so
# the fuzzer is guided through the libraries' own code and stops at their first fault.
option(ZEV_FUZZ "Build the libFuzzer targets under fuzz/ (clang)" OFF)
if(ZEV_FUZZ)
    add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
                        -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined)
endif()

if(ZEV_SANITIZE STREQUAL "address")
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
elseif(ZEV_SANITIZE STREQUAL "thread")
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
endif()

# Use ccache when the machine has it; a cold CI clone simply misses.
find_program(ZEV_CCACHE ccache)
if(ZEV_CCACHE)
    set(CMAKE_C_COMPILER_LAUNCHER ${ZEV_CCACHE})
    set(CMAKE_CXX_COMPILER_LAUNCHER ${ZEV_CCACHE})
endif()

# Applied to every target of our own; dependencies keep their own flags.
function(zev_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-unused-parameter -Wno-missing-field-initializers)
    if(ZEV_WERROR)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
    if(ZEV_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        # GCC's flow analysis gives false alarms inside the standard library (<regex>, <optional>)
        # once sanitizer instrumentation is added; the release build keeps the warning.
        target_compile_options(${target} PRIVATE -Wno-maybe-uninitialized)
    endif()
    if(ZEV_SANITIZE STREQUAL "thread" AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        # Boost.Asio's headers use fences, which the thread sanitizer does not model; GCC warns at every
        # use inlined into our code.
        target_compile_options(${target} PRIVATE -Wno-tsan)
    endif()
endfunction()
