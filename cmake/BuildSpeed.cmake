# Precompiled headers: the sanitizer build spends much of its time parsing
# the same standard library, GoogleTest and core headers in every file. Each
# layer gets one precompiled header of what nearly all of its files include
# anyway; the test programs share one, built once with the test support
# library. Only headers a layer may include go into its precompiled header
# (no engine header in game code), and no heavy third-party header (boost,
# nlohmann, sqlite) goes into a library's. Included last from the top-level
# CMakeLists.txt, so every target exists already.
#
# A file still includes what it uses: the precompiled header only makes that
# cheaper. Configure with -DCMAKE_DISABLE_PRECOMPILE_HEADERS=ON to check that
# every file compiles on its own.

set(TOLVANE_PCH_STD
  <algorithm> <array> <atomic> <chrono> <cmath> <cstdint> <cstring> <filesystem>
  <fstream> <functional> <map> <memory> <mutex> <optional> <set> <sstream>
  <string> <string_view> <unordered_map> <unordered_set> <utility> <variant> <vector>)

foreach(lib tolvane_builtin tolvane_game)
  if(TARGET ${lib})
    target_precompile_headers(${lib} PRIVATE ${TOLVANE_PCH_STD} "${CMAKE_BINARY_DIR}/layers/builtin/builtin/game/core.h")
  endif()
endforeach()
if(TARGET tolvane_engine)
  target_precompile_headers(tolvane_engine PRIVATE ${TOLVANE_PCH_STD})
endif()

# Every test program reuses the test support library's precompiled header
# (same flags, so one build of it serves all).
if(TARGET tolvane_testsupport)
  target_precompile_headers(tolvane_testsupport PRIVATE ${TOLVANE_PCH_STD} <gtest/gtest.h>
    "${CMAKE_SOURCE_DIR}/tests/support/world_fixture.h")
  get_property(test_targets DIRECTORY ${CMAKE_SOURCE_DIR}/tests PROPERTY BUILDSYSTEM_TARGETS)
  foreach(t ${test_targets})
    if(t MATCHES "^test_")
      target_precompile_headers(${t} REUSE_FROM tolvane_testsupport)
    endif()
  endforeach()
endif()

if(TARGET tolvane-bench)
  target_precompile_headers(tolvane-bench PRIVATE ${TOLVANE_PCH_STD} <benchmark/benchmark.h>
    "${CMAKE_SOURCE_DIR}/engine/engine.h")
endif()

# Unity builds: the files of a library or a test program are compiled a few
# at a time as one translation unit (CMake writes a file that includes each
# of them by its own path). The headers, GoogleTest's templates and the inline
# code they share are then compiled, and instrumented by the sanitizers, once
# per batch instead of once per file (docs/compiling.md has the figures). A
# failing check or a sanitizer report still names the file and line of its
# source, since __FILE__ and the line tables follow the included file.
#
# What it asks of the code: file-local helpers (in an anonymous namespace or
# static) need names of their own within their library or test area, since
# the files of a batch share one scope.
#
# It follows the precompiled headers: a directory configured with
# -DCMAKE_DISABLE_PRECOMPILE_HEADERS=ON (the "release" preset, the worktree
# builds) compiles every file on its own, so a missing include shows there;
# -DTOLVANE_UNITY_BUILD=ON/OFF overrides it. The WebSocket server stays on
# its own: it is the heaviest file by far and shares little with the rest.
if(CMAKE_DISABLE_PRECOMPILE_HEADERS)
  set(tolvane_unity_default OFF)
else()
  set(tolvane_unity_default ON)
endif()
option(TOLVANE_UNITY_BUILD "Compile the files of each library and test program in batches" ${tolvane_unity_default})
# A library is compiled in batches of TOLVANE_UNITY_BATCH files: larger
# batches bring more name clashes between the game's packages for little
# gain. A test program (at most a score of files) is one batch (0), which
# saves another fifth of their time over batches of 8.
set(TOLVANE_UNITY_BATCH 8 CACHE STRING "Library source files per unity batch")
set(TOLVANE_TEST_UNITY_BATCH 0 CACHE STRING "Test files per unity batch (0: the whole test program)")

if(TOLVANE_UNITY_BUILD)
  set(unity_targets)
  foreach(t tolvane_builtin tolvane_game tolvane_engine tolvane-bench)
    if(TARGET ${t})
      set_target_properties(${t} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${TOLVANE_UNITY_BATCH})
      list(APPEND unity_targets ${t})
    endif()
  endforeach()
  if(TARGET tolvane_testsupport)
    get_property(test_targets DIRECTORY ${CMAKE_SOURCE_DIR}/tests PROPERTY BUILDSYSTEM_TARGETS)
    foreach(t ${test_targets})
      if(t MATCHES "^test_")
        set_target_properties(${t} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${TOLVANE_TEST_UNITY_BATCH})
        list(APPEND unity_targets ${t})
      endif()
    endforeach()
  endif()
  # GCC takes an included .cpp for a header and would warn about every class
  # deriving from one in an anonymous namespace (each TEST_F of a local
  # fixture); it never warns in a file compiled on its own. The test support
  # library builds the test programs' precompiled header, so it is given the
  # same flags.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    foreach(t ${unity_targets} tolvane_testsupport)
      if(TARGET ${t})
        target_compile_options(${t} PRIVATE -Wno-subobject-linkage)
      endif()
    endforeach()
  endif()
  set_source_files_properties(${CMAKE_SOURCE_DIR}/engine/net/ws_server.cpp
    TARGET_DIRECTORY tolvane_engine PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endif()
