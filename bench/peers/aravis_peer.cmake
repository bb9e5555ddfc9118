# Aravis as a peer of the GenICam engine and the frame path, for the benchmarks
# only: the library and the tests never link it. Found with pkg-config
# (aravis-0.8); without it, or with OVK_BENCH_ARAVIS=OFF, the benchmarks are
# built without their Aravis runs. Its headers are system headers, so that
# warnings in them do not fail a -Werror build.
option(OVK_BENCH_ARAVIS "Measure Aravis beside our engine and frame path in the benchmarks, when installed" ON)
if(NOT TARGET ovk_aravis_peer AND OVK_BENCH_ARAVIS)
  pkg_check_modules(OVK_ARAVIS_PC QUIET aravis-0.8)
  if(OVK_ARAVIS_PC_FOUND)
    add_library(ovk_aravis_peer INTERFACE IMPORTED GLOBAL)
    target_include_directories(ovk_aravis_peer SYSTEM INTERFACE ${OVK_ARAVIS_PC_INCLUDE_DIRS})
    target_compile_options(ovk_aravis_peer INTERFACE ${OVK_ARAVIS_PC_CFLAGS_OTHER})
    target_link_libraries(ovk_aravis_peer INTERFACE ${OVK_ARAVIS_PC_LINK_LIBRARIES})
    message(STATUS "Aravis ${OVK_ARAVIS_PC_VERSION}: measured as a peer in the benchmarks")
  endif()
endif()

# Adds Aravis benchmark sources (relative to this folder) to a benchmark binary
# when Aravis is there.
function(ovk_bench_aravis_sources target)
  if(NOT TARGET ${target} OR NOT TARGET ovk_aravis_peer)
    return()
  endif()
  set(dir ${PROJECT_SOURCE_DIR}/bench/peers)
  list(TRANSFORM ARGN PREPEND ${dir}/)
  target_sources(${target} PRIVATE ${ARGN})
  target_include_directories(${target} PRIVATE ${dir})
  target_link_libraries(${target} PRIVATE ovk_aravis_peer)
endfunction()
