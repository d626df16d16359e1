include(GoogleTest)

# A build for some of the tests only (the thread checker's pass): the test
# programs that carry none of these labels are left out of the default
# build, and CTest lists each of them as "<name>_NOT_BUILT", without labels.
# Every program, library and helper is still built. Empty: every test.
set(MV_TEST_LABELS "" CACHE STRING "Build only the test programs with one of these labels")

# mv_add_gtest(<name> SOURCES ... [LIBS ...] [LABELS ...] [TIMEOUT s])
# One GoogleTest executable whose cases CTest lists one by one.
function(mv_add_gtest name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  set(wanted TRUE)
  if(MV_TEST_LABELS)
    set(wanted FALSE)
    foreach(label IN LISTS ARG_LABELS)
      if(label IN_LIST MV_TEST_LABELS)
        set(wanted TRUE)
      endif()
    endforeach()
  endif()
  if(wanted)
    add_executable(${name} ${ARG_SOURCES})
  else()
    add_executable(${name} EXCLUDE_FROM_ALL ${ARG_SOURCES})
  endif()
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main GTest::gmock
                                        Threads::Threads)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests
                                           MV_GTEST TRUE)
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    PROPERTIES
      TIMEOUT ${ARG_TIMEOUT}
      LABELS "${ARG_LABELS}"
      # One variable per property: a list would be split on its way to CTest.
      ENVIRONMENT "MV_BIN_DIR=${MV_BIN_DIR}"
      ENVIRONMENT_MODIFICATION "MV_SOURCE_DIR=set:${CMAKE_SOURCE_DIR}")
endfunction()

# mv_add_program(<target> <device file name> SOURCES ... [LIBS ...])
# A program of the device: a Linux executable named as on the device
# ("MvLogger.exe"), whose entry is WinMain.
function(mv_add_program target device_name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${target} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE ${ARG_LIBS} ceplatform_main)
  set_target_properties(${target} PROPERTIES OUTPUT_NAME ${device_name} SUFFIX "")
endfunction()

# mv_add_bench(<name> SOURCES ... [LIBS ...])
# A benchmark: built with everything, so that a change that breaks one is
# seen at once, but run only by scripts/bench.sh (the `benchmarks` target
# builds them alone), never by the tests.
function(mv_add_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  if(MV_TEST_LABELS)
    add_executable(${name} EXCLUDE_FROM_ALL ${ARG_SOURCES})
  else()
    add_executable(${name} ${ARG_SOURCES})
  endif()
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/bench/common)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
  if(NOT TARGET benchmarks)
    add_custom_target(benchmarks)
  endif()
  add_dependencies(benchmarks ${name})
endfunction()
