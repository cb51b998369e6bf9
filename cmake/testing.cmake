# tandrel_add_gtest(NAME name SOURCES ... [LIBS ...] [LABELS label] [TIMEOUT seconds]
#                   [MEDIA | MEDIA_CASES filter] [NETNS])
# One GoogleTest binary per subsystem; every test case becomes its own CTest test.
# The tests find the tools and the built programs through the compile definitions below.
#
# tandrel_register_gtest(TARGET target [PREFIX text] [LABELS label] [TIMEOUT seconds]
#                        [MEDIA | MEDIA_CASES filter] [NETNS])
# registers the cases of a test binary built otherwise, each CTest name PREFIX plus the case's name.
# The case list is read from the binary after each build (--gtest_list_tests), so a new case is never
# left out.
#   MEDIA        every case runs real media or several heavy processes: it takes the resource lock
#                "media", so that two such cases never run at once on a two-core machine.
#   MEDIA_CASES  only the cases that match this GoogleTest filter take the lock.
#   NETNS        each case runs in a private network namespace of its own (tools/netns/run_in_netns.py,
#                which ends whatever the case left running); the list is read through it as well.
include(GoogleTest)

set(TANDREL_NETNS_RUNNER ${PROJECT_SOURCE_DIR}/tools/netns/run_in_netns.py)
set(TANDREL_TSAN_ENVIRONMENT "TSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/support/tsan.supp")

function(tandrel_register_gtest)
  cmake_parse_arguments(T "MEDIA;NETNS" "TARGET;PREFIX;TIMEOUT;MEDIA_CASES;LABELS" "" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  # One label at most: the properties travel as a flat list to the listing step.
  set(properties TIMEOUT ${T_TIMEOUT})
  if(T_LABELS)
    list(APPEND properties LABELS ${T_LABELS})
  endif()
  if(T_NETNS)
    # The runner's own limit comes first, so that it still stops everything before CTest kills it.
    math(EXPR runner_timeout "${T_TIMEOUT} - 10")
    set_target_properties(${T_TARGET} PROPERTIES CROSSCOMPILING_EMULATOR
      "${TANDREL_PYTHON};${TANDREL_NETNS_RUNNER};--timeout;${runner_timeout};--")
    list(APPEND properties ENVIRONMENT "${TANDREL_TSAN_ENVIRONMENT}")
  endif()
  set(discover ${T_TARGET} DISCOVERY_TIMEOUT 60)
  if(T_PREFIX)
    list(APPEND discover TEST_PREFIX ${T_PREFIX})
  endif()
  if(T_MEDIA)
    gtest_discover_tests(${discover} PROPERTIES ${properties} RESOURCE_LOCK media)
  elseif(T_MEDIA_CASES)
    gtest_discover_tests(${discover} TEST_FILTER "${T_MEDIA_CASES}" PROPERTIES ${properties} RESOURCE_LOCK media)
    gtest_discover_tests(${discover} TEST_FILTER "-${T_MEDIA_CASES}" PROPERTIES ${properties})
  else()
    gtest_discover_tests(${discover} PROPERTIES ${properties})
  endif()
endfunction()

function(tandrel_add_gtest)
  cmake_parse_arguments(T "MEDIA;NETNS" "NAME;TIMEOUT;MEDIA_CASES;LABELS" "SOURCES;LIBS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  set_target_properties(${T_NAME} PROPERTIES AUTOMOC ON)
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  target_compile_definitions(${T_NAME} PRIVATE
    TANDREL_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    TANDREL_BINARY_DIR="${PROJECT_BINARY_DIR}"
    TANDREL_PYTHON="${TANDREL_PYTHON}")
  tandrel_warnings(${T_NAME})
  set(flags)
  foreach(flag IN ITEMS MEDIA NETNS)
    if(T_${flag})
      list(APPEND flags ${flag})
    endif()
  endforeach()
  if(T_MEDIA_CASES)
    list(APPEND flags MEDIA_CASES "${T_MEDIA_CASES}")
  endif()
  foreach(value IN ITEMS TIMEOUT LABELS)
    if(T_${value})
      list(APPEND flags ${value} ${T_${value}})
    endif()
  endforeach()
  tandrel_register_gtest(TARGET ${T_NAME} ${flags})
endfunction()
