# vx_add_tests(<name> LIBS <libs>...): one GoogleTest program vx_test_<name> from every
# *_test.cpp of the calling folder; each test case is registered with CTest.
# vx_add_fuzzers(LIBS <libs>...): one libFuzzer program per fuzz_*.cpp of the calling folder
# (only in the VX_FUZZ build); each runs for VX_FUZZ_SECONDS as a CTest test.
# vx_add_benchmarks(LIBS <libs>...): one Google Benchmark program per bench_*.cpp.
set(VX_FUZZ_SECONDS 15 CACHE STRING "How long each fuzz target runs in the test command")

function(vx_add_tests name)
  if(VX_FUZZ)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(vx_test_${name} ${sources})
  target_link_libraries(vx_test_${name} PRIVATE ${ARG_LIBS} vx_testsupport GTest::gtest GTest::gmock GTest::gtest_main)
  # The source tree is compiled in: a test's environment carries only one variable reliably.
  target_compile_definitions(vx_test_${name} PRIVATE VX_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  gtest_discover_tests(vx_test_${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                       WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
                       PROPERTIES ENVIRONMENT "VX_BUILD_DIR=${PROJECT_BINARY_DIR}")
endfunction()

function(vx_add_fuzzers)
  if(NOT VX_FUZZ)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_*.cpp)
  foreach(source ${sources})
    get_filename_component(name ${source} NAME_WE)
    add_executable(${name} ${source})
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_libraries(${name} PRIVATE ${ARG_LIBS})
    # Header-only helpers of the test toolkit ("support/...").
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
    add_dependencies(vx_fuzz_all ${name})
    set(corpus ${CMAKE_CURRENT_BINARY_DIR}/${name}.corpus)
    add_test(NAME ${name}
             COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=1
                     $<TARGET_FILE:${name}> -max_total_time=${VX_FUZZ_SECONDS} -rss_limit_mb=2048
                     -timeout=10 -print_final_stats=1 ${corpus})
    file(MAKE_DIRECTORY ${corpus})
  endforeach()
endfunction()

function(vx_add_benchmarks)
  if(VX_FUZZ OR NOT VX_BUILD_BENCHMARKS OR NOT benchmark_FOUND)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/bench_*.cpp)
  foreach(source ${sources})
    get_filename_component(name ${source} NAME_WE)
    add_executable(${name} ${source})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} vx_testsupport benchmark::benchmark)
  endforeach()
endfunction()
