# Fails when a test of the build folder BUILD_DIR starts without the private
# home and XDG folders under ROOT (a new add_test that skipped
# tovik_private_home). The tests that only run a CMake script of their own
# (cmake -D... -P) touch no home and need none.
#
#   cmake -DCTEST=ctest -DBUILD_DIR=<build>/tests -DROOT=<folders> -P private_home_everywhere.cmake
execute_process(COMMAND ${CTEST} --show-only=json-v1 --test-dir ${BUILD_DIR}
  OUTPUT_VARIABLE json RESULT_VARIABLE status ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "ctest --show-only failed: ${errors}")
endif()

set(private -E env HOME=${ROOT}/home XDG_CONFIG_HOME=${ROOT}/config XDG_DATA_HOME=${ROOT}/data
  XDG_STATE_HOME=${ROOT}/state XDG_CACHE_HOME=${ROOT}/cache)
string(JSON count LENGTH "${json}" tests)
set(bare "")
math(EXPR last "${count} - 1")
foreach(i RANGE ${last})
  string(JSON name GET "${json}" tests ${i} name)
  string(JSON args LENGTH "${json}" tests ${i} command)
  set(command "")
  math(EXPR lastArg "${args} - 1")
  foreach(j RANGE ${lastArg})
    string(JSON arg GET "${json}" tests ${i} command ${j})
    list(APPEND command "${arg}")
  endforeach()
  list(JOIN command " " shown)
  set(launcher "")
  if(args GREATER 1)
    list(SUBLIST command 1 7 launcher)
  endif()
  if(launcher STREQUAL private)
    continue()
  endif()
  if(shown MATCHES "^[^ ]*cmake( -D[^ ]+)+ -P [^ ]+\\.cmake$")
    continue()
  endif()
  list(APPEND bare "${name}: ${shown}")
endforeach()

if(bare)
  list(JOIN bare "\n  " shown)
  message(FATAL_ERROR "Tests that would run with the user's own home and XDG folders:\n  ${shown}")
endif()
message(STATUS "All ${count} tests run with the private home and XDG folders")
