# Runs korvo-hostx once and checks its exit status and output.
#   HOSTX      the executable
#   ARGS       its arguments, a list
#   STATUS     the exit status expected
#   GOLDEN     a file that standard output must equal (optional)
#   MESSAGE    a regular expression the one line on standard error must match (failures)
#   STDOUT     a file to write standard output to instead, such as /dev/full (optional)
if(DEFINED STDOUT)
  execute_process(COMMAND ${HOSTX} ${ARGS}
    RESULT_VARIABLE status OUTPUT_FILE ${STDOUT} ERROR_VARIABLE err)
  set(out "")
else()
  execute_process(COMMAND ${HOSTX} ${ARGS}
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
endif()

if(NOT status STREQUAL STATUS)
  message(FATAL_ERROR "exit status ${status}, expected ${STATUS}\nstdout:\n${out}\nstderr:\n${err}")
endif()

if(DEFINED GOLDEN)
  file(READ ${GOLDEN} expected)
  if(NOT out STREQUAL expected)
    string(RANDOM LENGTH 8 suffix)
    set(actual ${CMAKE_CURRENT_BINARY_DIR}/hostx-actual-${suffix}.txt)
    file(WRITE ${actual} "${out}")
    execute_process(COMMAND diff -u ${GOLDEN} ${actual} OUTPUT_VARIABLE difference)
    file(REMOVE ${actual})
    message(FATAL_ERROR "standard output differs from ${GOLDEN}:\n${difference}")
  endif()
endif()

if(STATUS STREQUAL "0")
  if(NOT err STREQUAL "")
    message(FATAL_ERROR "unexpected standard error:\n${err}")
  endif()
else()
  # A failure prints nothing on standard output and exactly one line on standard error.
  if(NOT out STREQUAL "")
    message(FATAL_ERROR "a failure printed on standard output:\n${out}")
  endif()
  if(NOT err MATCHES "^korvo-hostx: [^\n]+\n$")
    message(FATAL_ERROR "standard error is not one line:\n${err}")
  endif()
  if(NOT err MATCHES "${MESSAGE}")
    message(FATAL_ERROR "standard error does not name the problem (${MESSAGE}):\n${err}")
  endif()
endif()
