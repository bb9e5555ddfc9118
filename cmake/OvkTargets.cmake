# Shared build settings and helpers for every area of the tree.

set(OVK_WARNINGS -Wall -Wextra -Wno-unused-parameter)
if(OVK_WERROR)
  # g++ 12 reports false positives in these at -O2/-O3 and under sanitizers.
  list(APPEND OVK_WARNINGS -Werror -Wno-error=maybe-uninitialized -Wno-error=stringop-overflow
       -Wno-error=array-bounds -Wno-error=restrict -Wno-error=stringop-overread
       # ThreadSanitizer does not model fences; the seqlock readers that use them are
       # checked by the threaded tests instead.
       -Wno-error=tsan)
endif()

if(OVK_SANITIZE)
  add_compile_options(-fsanitize=${OVK_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=${OVK_SANITIZE})
endif()

if(OVK_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "OVK_FUZZ needs clang (libFuzzer)")
  endif()
  # Every area is instrumented for coverage; only the fuzz programs link libFuzzer.
  # libstdc++ 12 offers <expected> only above a concepts level that clang 16
  # implements (conditionally trivial special members) but does not announce yet.
  add_compile_options(-fsanitize=fuzzer-no-link -U__cpp_concepts -D__cpp_concepts=202002L
                      -Wno-builtin-macro-redefined -Wno-macro-redefined)
  add_custom_target(ovk_fuzz_all)
endif()

# The compiler must never fuse multiply and add on its own: every processor level
# has to give the same result where the code asks for it.
add_compile_options(-ffp-contract=off)

# Per-file processor level: *_sse41.cpp and *_avx2.cpp get their instruction sets,
# everything else is built for the x86-64 baseline.
function(ovk_apply_cpu_flags)
  foreach(src IN LISTS ARGN)
    if(src MATCHES "_sse41\\.(cpp|c)$")
      set_source_files_properties(${src} PROPERTIES COMPILE_OPTIONS "-msse4.1")
    elseif(src MATCHES "_avx2\\.(cpp|c)$")
      set_source_files_properties(${src} PROPERTIES COMPILE_OPTIONS "-mavx2;-mfma")
    endif()
  endforeach()
endfunction()

# ovk_area_library(NAME name DIRS dir... [EXCLUDE regex] [INCLUDE dir...] [LINK lib...])
# A static, position-independent, hidden-visibility library built from every
# .cpp/.c below the given directories (tests/ and bench/ folders excluded).
function(ovk_area_library)
  cmake_parse_arguments(A "" "NAME;EXCLUDE" "DIRS;INCLUDE;LINK;PRIVATE_LINK" ${ARGN})
  set(srcs)
  foreach(d IN LISTS A_DIRS)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${d}/*.cpp ${d}/*.c)
    list(APPEND srcs ${found})
  endforeach()
  list(FILTER srcs EXCLUDE REGEX "/(tests|bench|fuzz)/")
  if(A_EXCLUDE)
    list(FILTER srcs EXCLUDE REGEX "${A_EXCLUDE}")
  endif()
  if(NOT srcs)
    add_library(${A_NAME} INTERFACE)
    target_include_directories(${A_NAME} INTERFACE ${A_INCLUDE})
    target_link_libraries(${A_NAME} INTERFACE ${A_LINK})
    return()
  endif()
  ovk_apply_cpu_flags(${srcs})
  add_library(${A_NAME} STATIC ${srcs})
  target_include_directories(${A_NAME} PUBLIC ${A_INCLUDE})
  target_link_libraries(${A_NAME} PUBLIC ${A_LINK} PRIVATE ${A_PRIVATE_LINK})
  target_compile_options(${A_NAME} PRIVATE ${OVK_WARNINGS})
endfunction()

# ovk_test_binary(NAME name DIRS dir... LINK lib... [ENV VAR=VALUE...] [EXCLUDE regex])
# One GoogleTest binary from every .cpp in the given test directories; each test
# case becomes its own CTest entry so ctest -j runs them in parallel. EXCLUDE
# leaves out sources that build something else (test plug-ins, helper programs).
function(ovk_test_binary)
  if(NOT OVK_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(A "" "NAME;EXCLUDE" "DIRS;LINK;ENV" ${ARGN})
  set(srcs)
  foreach(d IN LISTS A_DIRS)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${d}/*.cpp)
    list(APPEND srcs ${found})
  endforeach()
  if(A_EXCLUDE)
    list(FILTER srcs EXCLUDE REGEX "${A_EXCLUDE}")
  endif()
  if(NOT srcs)
    return()
  endif()
  ovk_apply_cpu_flags(${srcs})
  add_executable(${A_NAME} ${srcs})
  target_link_libraries(${A_NAME} PRIVATE ${A_LINK} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  target_compile_options(${A_NAME} PRIVATE ${OVK_WARNINGS})
  # Helpers that every test binary may use.
  target_include_directories(${A_NAME} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
  target_compile_definitions(${A_NAME} PRIVATE
    OVK_SOURCE_DIR="${PROJECT_SOURCE_DIR}" OVK_BINARY_DIR="${PROJECT_BINARY_DIR}")
  gtest_discover_tests(${A_NAME} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "${A_ENV}" TIMEOUT 300)
endfunction()

# ovk_bench_binary(NAME name SOURCES src... LINK lib...)
function(ovk_bench_binary)
  if(NOT OVK_BUILD_BENCH)
    return()
  endif()
  cmake_parse_arguments(A "" "NAME" "SOURCES;LINK" ${ARGN})
  ovk_apply_cpu_flags(${A_SOURCES})
  add_executable(${A_NAME} ${A_SOURCES})
  target_link_libraries(${A_NAME} PRIVATE ${A_LINK} benchmark::benchmark benchmark::benchmark_main Threads::Threads)
  target_compile_options(${A_NAME} PRIVATE ${OVK_WARNINGS})
endfunction()

# ovk_fuzz_target(NAME name SOURCES src... LINK lib... [SEEDS dir])
# A libFuzzer program in <build>/fuzz/; scripts/fuzz.sh runs each one with the
# seeds of its SEEDS folder (written beside it as <name>.seeds).
function(ovk_fuzz_target)
  if(NOT OVK_FUZZ)
    return()
  endif()
  cmake_parse_arguments(A "" "NAME;SEEDS" "SOURCES;LINK" ${ARGN})
  add_executable(${A_NAME} ${A_SOURCES})
  target_link_libraries(${A_NAME} PRIVATE ${A_LINK})
  target_link_options(${A_NAME} PRIVATE -fsanitize=fuzzer)
  set_target_properties(${A_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/fuzz)
  file(WRITE ${PROJECT_BINARY_DIR}/fuzz/${A_NAME}.seeds "${A_SEEDS}")
  add_dependencies(ovk_fuzz_all ${A_NAME})
endfunction()
