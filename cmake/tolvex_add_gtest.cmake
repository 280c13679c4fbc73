# A sanitizer's build runs the same test several times slower: every TIMEOUT of
# tolvex_add_gtest is multiplied by this there.
if(TOLVEX_SANITIZE)
  set(TOLVEX_TIMEOUT_SCALE 5)
else()
  set(TOLVEX_TIMEOUT_SCALE 1)
endif()
# A GoogleTest program's tests take a few seconds at most (the slowest wait out a
# connect timeout): without a TIMEOUT of its own, one that hangs is stopped after this.
set(TOLVEX_GTEST_TIMEOUT 30)

# tolvex_add_gtest(NAME SOURCES file... [LIBS target...] [DEFINITIONS def...]
#                  [LINK_OPTIONS option...] [TEST_PREFIX prefix] [PROPERTIES name value...]
#                  [MARIADB_TESTS gtest-filter] [POSTGRESQL_TESTS gtest-filter])
#
# A GoogleTest program of the tests, linked with gtest_main, whose tests CTest
# finds by their names (TEST_PREFIX before each); PROPERTIES are set on every one
# of them, e.g. FIXTURES_REQUIRED mariadb or TIMEOUT 120 (TOLVEX_GTEST_TIMEOUT when
# none is given; either times TOLVEX_TIMEOUT_SCALE). The tests MARIADB_TESTS
# selects (a --gtest_filter pattern) need the MariaDB fixture, those
# POSTGRESQL_TESTS selects the PostgreSQL fixture; the others run without them and
# never find their servers, so that one left out of its pattern fails every time.
# They run in a working folder of their own (tolvex_test_folder).
function(tolvex_add_gtest name)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "TEST_PREFIX;MARIADB_TESTS;POSTGRESQL_TESTS"
                        "SOURCES;LIBS;DEFINITIONS;LINK_OPTIONS;PROPERTIES")
  if(ARG_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "tolvex_add_gtest(${name}): unknown arguments ${ARG_UNPARSED_ARGUMENTS}")
  endif()
  tolvex_scaled_timeout(ARG_PROPERTIES)
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest_main)
  if(ARG_DEFINITIONS)
    target_compile_definitions(${name} PRIVATE ${ARG_DEFINITIONS})
  endif()
  if(ARG_LINK_OPTIONS)
    target_link_options(${name} PRIVATE ${ARG_LINK_OPTIONS})
  endif()
  # Listing the tests starts the program once; the ODBC environment is set up
  # before main() even then.
  tolvex_test_folder(${name} folder)
  set(discover TEST_PREFIX "${ARG_TEST_PREFIX}" DISCOVERY_TIMEOUT 30 WORKING_DIRECTORY ${folder})
  if(NOT ARG_MARIADB_TESTS AND NOT ARG_POSTGRESQL_TESTS)
    gtest_discover_tests(${name} ${discover} PROPERTIES ${ARG_PROPERTIES})
    return()
  endif()
  set(with_fixture "")
  foreach(fixture MARIADB POSTGRESQL)
    if(ARG_${fixture}_TESTS)
      list(APPEND with_fixture ${ARG_${fixture}_TESTS})
      string(TOLOWER ${fixture} fixture_name)
      gtest_discover_tests(${name} ${discover} TEST_FILTER "${ARG_${fixture}_TESTS}"
                           PROPERTIES ${ARG_PROPERTIES} FIXTURES_REQUIRED ${fixture_name})
    endif()
  endforeach()
  string(JOIN ":" others ${with_fixture})
  gtest_discover_tests(${name} ${discover} TEST_FILTER "-${others}" PROPERTIES ${ARG_PROPERTIES}
                       ENVIRONMENT "TOLVEX_FIXTURE_STATE_DIR=${CMAKE_BINARY_DIR}/tests/no-fixture")
endfunction()

# tolvex_add_test(NAME COMMAND command [arg...])
#
# A test that runs one program, as add_test does, in a working folder of its own.
function(tolvex_add_test name)
  tolvex_test_folder(${name} folder)
  add_test(NAME ${name} ${ARGN} WORKING_DIRECTORY ${folder})
endfunction()

# The working folder of the tests of one program, in the build tree: whatever a
# program writes to a relative path lands there, never in the checkout.
function(tolvex_test_folder name out)
  set(folder ${CMAKE_BINARY_DIR}/tests/cwd/${name})
  file(MAKE_DIRECTORY ${folder})
  set(${out} ${folder} PARENT_SCOPE)
endfunction()

# Sets the TIMEOUT in the property list `list` (name value ...) to its value, or
# TOLVEX_GTEST_TIMEOUT, times TOLVEX_TIMEOUT_SCALE.
function(tolvex_scaled_timeout list)
  set(properties ${${list}})
  list(FIND properties TIMEOUT at)
  if(at EQUAL -1)
    math(EXPR seconds "${TOLVEX_GTEST_TIMEOUT} * ${TOLVEX_TIMEOUT_SCALE}")
    list(APPEND properties TIMEOUT ${seconds})
  else()
    math(EXPR value_at "${at} + 1")
    list(GET properties ${value_at} given)
    math(EXPR seconds "${given} * ${TOLVEX_TIMEOUT_SCALE}")
    list(REMOVE_AT properties ${value_at})
    list(INSERT properties ${value_at} ${seconds})
  endif()
  set(${list} ${properties} PARENT_SCOPE)
endfunction()
