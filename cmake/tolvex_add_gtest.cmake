# tolvex_add_gtest(NAME SOURCES file... [LIBS target...] [DEFINITIONS def...]
#                  [LINK_OPTIONS option...] [TEST_PREFIX prefix] [PROPERTIES name value...])
#
# A GoogleTest program of the tests, linked with gtest_main, whose tests CTest
# finds by their names (TEST_PREFIX before each); PROPERTIES are set on every one
# of them, e.g. FIXTURES_REQUIRED mariadb or TIMEOUT 120.
function(tolvex_add_gtest name)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "TEST_PREFIX" "SOURCES;LIBS;DEFINITIONS;LINK_OPTIONS;PROPERTIES")
  if(ARG_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "tolvex_add_gtest(${name}): unknown arguments ${ARG_UNPARSED_ARGUMENTS}")
  endif()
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
  gtest_discover_tests(${name} TEST_PREFIX "${ARG_TEST_PREFIX}" DISCOVERY_TIMEOUT 30 PROPERTIES ${ARG_PROPERTIES})
endfunction()
