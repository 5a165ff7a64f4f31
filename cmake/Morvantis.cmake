# Shared helpers for the project's CMake files.

# morvantis_library(name SOURCES ... [DEPS ...]): a static library whose headers are included
# from the top of the tree ("platform/base/Streams.h").
function(morvantis_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  if(ARG_DEPS)
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  endif()
endfunction()

# morvantis_test(name SOURCES ... [DEPS ...] [LABELS ...] [PROGRAMS ...] [TIMEOUT s]): a
# GoogleTest program registered with CTest. The label "reader" marks tests of code that reads
# outside files; the sanitizer tree builds and runs only those (target reader_tests).
add_custom_target(reader_tests)
function(morvantis_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;DEPS;LABELS;PROGRAMS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} test_support GTest::gtest GTest::gtest_main Threads::Threads)
  target_compile_definitions(${name} PRIVATE
    MORVANTIS_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    MORVANTIS_BINARY_DIR="${CMAKE_BINARY_DIR}"
    MORVANTIS_FIXTURES="${CMAKE_SOURCE_DIR}/tests/fixtures")
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  set(labels ${ARG_LABELS})
  if(NOT labels)
    set(labels unit)
  endif()
  # Programs a test starts (build/bin/...) must be built before it runs.
  if(ARG_PROGRAMS)
    add_dependencies(${name} ${ARG_PROGRAMS})
  endif()
  if("reader" IN_LIST labels)
    add_dependencies(reader_tests ${name})
  endif()
  add_test(NAME ${name} COMMAND ${name} --gtest_brief=1)
  set_tests_properties(${name} PROPERTIES LABELS "${labels}" TIMEOUT ${ARG_TIMEOUT}
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;MORVANTIS_BIN=${CMAKE_BINARY_DIR}/bin")
endfunction()
