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
