# Helpers shared by the component CMakeLists.

# morvale_test(name SOURCES... LIBS ...): a GoogleTest executable registered with CTest.
function(morvale_test name)
  if(NOT MORVALE_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  if(CMAKE_CROSSCOMPILING)
    # Under Wine: one entry per program, since discovering single tests would start Wine
    # once per test; the program's tests run one after the other inside it.
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES TIMEOUT 120)
    # Its loopback server is reached through WinHTTP, which honours the user's Internet
    # Settings: those that windows_http_get_test changes for the whole Wine prefix.
    if(commands_test_support IN_LIST T_LIBS)
      set_tests_properties(${name} PROPERTIES RESOURCE_LOCK internet_settings)
    endif()
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 30 PROPERTIES TIMEOUT 120)
  endif()
endfunction()
