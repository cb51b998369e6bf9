# tandrel_add_gtest(NAME name SOURCES ... [LIBS ...] [LABELS ...] [TIMEOUT seconds])
# One GoogleTest binary per subsystem; every test case becomes its own CTest test.
# The tests find the tools and the built programs through the compile definitions below.
include(GoogleTest)
function(tandrel_add_gtest)
  cmake_parse_arguments(T "" "NAME;TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  set_target_properties(${T_NAME} PROPERTIES AUTOMOC ON)
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  target_compile_definitions(${T_NAME} PRIVATE
    TANDREL_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    TANDREL_BINARY_DIR="${PROJECT_BINARY_DIR}"
    TANDREL_PYTHON="${TANDREL_PYTHON}")
  tandrel_warnings(${T_NAME})
  gtest_discover_tests(${T_NAME}
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT ${T_TIMEOUT} LABELS "${T_LABELS}")
endfunction()
