# Sanitized builds, each in a build folder of its own:
#   -DMV_SANITIZE=address  AddressSanitizer (with leak checking) and
#                          UndefinedBehaviorSanitizer; the first fault ends
#                          the process.
#   -DMV_SANITIZE=thread   ThreadSanitizer.
# Every program of the tree is built the same way, so the programs a test
# starts (the device server, the device's programs, the helpers) are checked
# too, and their reports reach the test (sanitize/SanitizedTests.cpp).
set(MV_SANITIZE "" CACHE STRING "Sanitizers to build with: empty, address or thread")
set_property(CACHE MV_SANITIZE PROPERTY STRINGS "" address thread)

if(MV_SANITIZE STREQUAL "address")
  set(MV_SANITIZE_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=all)
elseif(MV_SANITIZE STREQUAL "thread")
  set(MV_SANITIZE_FLAGS -fsanitize=thread)
elseif(MV_SANITIZE)
  message(FATAL_ERROR "MV_SANITIZE must be empty, address or thread, not '${MV_SANITIZE}'")
endif()

if(MV_SANITIZE)
  # -O1 keeps reports' stacks whole and compiles faster; line tables name
  # the lines in reports.
  set(CMAKE_CXX_FLAGS_RELEASE "-O1 -DNDEBUG")
  set(CMAKE_C_FLAGS_RELEASE "-O1 -DNDEBUG")
  add_compile_options(${MV_SANITIZE_FLAGS} -fno-omit-frame-pointer -g1)
  add_link_options(${MV_SANITIZE_FLAGS})
  set(MV_SANITIZER_REPORT_DIR ${CMAKE_BINARY_DIR}/sanitizer-reports)
endif()

# Adds the sanitizers' default options to every program of the tree and the
# collection of child processes' reports to every test program. Called once,
# after every folder has been added.
function(mv_sanitize_programs)
  if(NOT MV_SANITIZE)
    return()
  endif()
  add_library(mv_sanitizer_defaults OBJECT ${CMAKE_SOURCE_DIR}/cmake/sanitize/Defaults.cpp)
  # The runtime's options are separated by colons: the path must hold none.
  set(ubsan_suppressions ${CMAKE_SOURCE_DIR}/cmake/sanitize/ubsan.supp)
  if(ubsan_suppressions MATCHES ":")
    message(FATAL_ERROR "the source folder's path must not hold a colon in a sanitized build")
  endif()
  target_compile_definitions(mv_sanitizer_defaults
    PRIVATE MV_UBSAN_SUPPRESSIONS="${ubsan_suppressions}")
  add_library(mv_sanitized_tests OBJECT ${CMAKE_SOURCE_DIR}/cmake/sanitize/SanitizedTests.cpp)
  target_link_libraries(mv_sanitized_tests PRIVATE GTest::gtest)
  target_compile_definitions(mv_sanitized_tests
    PRIVATE MV_SANITIZER_REPORT_DIR="${MV_SANITIZER_REPORT_DIR}")
  set(dirs ${CMAKE_SOURCE_DIR})
  while(dirs)
    list(POP_FRONT dirs dir)
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    list(APPEND dirs ${subdirs})
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target ${targets})
      get_target_property(type ${target} TYPE)
      if(NOT type STREQUAL "EXECUTABLE")
        continue()
      endif()
      target_link_libraries(${target} PRIVATE mv_sanitizer_defaults)
      get_target_property(is_test ${target} MV_GTEST)
      if(is_test)
        target_link_libraries(${target} PRIVATE mv_sanitized_tests)
      endif()
    endforeach()
  endwhile()
endfunction()
