# Tests: one executable per folder of tests/, sharing tests/support.
enable_testing()
include(GoogleTest)
# A system without the CP932 converter, for a run to preload.
add_library(no_cp932 MODULE ${CMAKE_SOURCE_DIR}/tests/support/preload/no_cp932.cpp)
target_link_libraries(no_cp932 PRIVATE ${CMAKE_DL_LIBS})
file(GLOB TEST_DIRS LIST_DIRECTORIES true CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/*)
foreach(dir ${TEST_DIRS})
  get_filename_component(name ${dir} NAME)
  file(GLOB test_sources CONFIGURE_DEPENDS ${dir}/*_test.cpp)
  if(IS_DIRECTORY ${dir} AND test_sources AND NOT name STREQUAL "support")
    add_executable(${name}_tests ${test_sources})
    target_link_libraries(${name}_tests PRIVATE hakobu_test_support GTest::gtest GTest::gtest_main)
    target_compile_definitions(${name}_tests PRIVATE
      HAKOBU_BINARY="$<TARGET_FILE_DIR:hakobu_host>/hakobu"
      HAKOBU_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
      HAKOBU_BUILD_DIR="${CMAKE_BINARY_DIR}"
      NO_CP932_LIBRARY="$<TARGET_FILE:no_cp932>")
    add_dependencies(${name}_tests no_cp932)
    # Each test is labelled with its folder: ctest -L dosbox runs those alone.
    # Parameterised tests are named by their suites' name generators alone,
    # without the parameter's bytes. A suite named Slow... waits out a wall
    # minute: labelled slow instead (a label list does not pass through the
    # discovery), so ctest -LE slow leaves it out.
    # The suites that time a real line against the wall clock (a ratio in
    # one run) run alone, so that the tests beside them do not load the
    # host they measure.
    set(slow_suites "Slow*.*:*/Slow*.*")
    set(timed_suites "*/CtsBlinks.*:*/LineRatesTest.*")
    gtest_discover_tests(${name}_tests DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES TEST_FILTER "-${slow_suites}:${timed_suites}"
      PROPERTIES TIMEOUT 300 LABELS ${name})
    gtest_discover_tests(${name}_tests DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES TEST_FILTER "${timed_suites}"
      PROPERTIES TIMEOUT 300 LABELS ${name} RUN_SERIAL TRUE)
    gtest_discover_tests(${name}_tests DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES TEST_FILTER "${slow_suites}"
      PROPERTIES TIMEOUT 300 LABELS slow)
  endif()
endforeach()
# Every fuzz target replays its seeds and kept inputs.
foreach(src ${FUZZ_SOURCES})
  get_filename_component(name ${src} NAME_WE)
  add_executable(${name}_replay ${src} ${CMAKE_SOURCE_DIR}/fuzz/replay_main.cpp)
  target_link_libraries(${name}_replay PRIVATE hakobu_test_support)
  target_compile_definitions(${name}_replay PRIVATE HAKOBU_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  string(REGEX REPLACE "^fuzz_" "" target ${name})
  add_test(NAME fuzz_replay.${target}
           COMMAND ${name}_replay ${CMAKE_SOURCE_DIR}/fuzz/seeds/${target} ${CMAKE_SOURCE_DIR}/tests/fuzz/${target})
  set_tests_properties(fuzz_replay.${target} PROPERTIES TIMEOUT 300 LABELS fuzz)
endforeach()
