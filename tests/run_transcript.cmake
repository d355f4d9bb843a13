# Runs one transcript case and compares standard output, standard error and
# the exit status with the case's expectations, byte for byte.
#
# A case folder holds:
#   input           standard input (absent: empty input)
#   args            optional command-line arguments, separated by blanks
#   <d>.out         expected standard output of dialect <d> (q or p)
#   <d>.err | err   expected standard error (absent: empty)
#   <d>.status | status   expected exit status (absent: 0)
#   output_to       optional file that standard output is written to instead,
#                   such as /dev/full; the expected standard output is then empty
#   together        optional: standard error goes to standard output's file
#                   (2>&1); <d>.out then holds both, in the order written, and
#                   the expected standard error is empty
# The program runs in the case folder, so files it loads are named relative to it.
# LAUNCHER, when set, is the command that runs PROGRAM (Node, for the web build).

file(MAKE_DIRECTORY ${WORK})
set(input ${CASE}/input)
if(NOT EXISTS ${input})
  set(input /dev/null)
endif()
set(args "")
if(EXISTS ${CASE}/args)
  file(READ ${CASE}/args args)
  string(STRIP "${args}" args)
  separate_arguments(args UNIX_COMMAND "${args}")
endif()

set(output ${WORK}/out)
if(EXISTS ${CASE}/output_to)
  file(READ ${CASE}/output_to output)
  string(STRIP "${output}" output)
  file(WRITE ${WORK}/out "")
endif()
set(errors ${WORK}/err)
if(EXISTS ${CASE}/together)
  set(errors ${output})
  file(WRITE ${WORK}/err "")
endif()
execute_process(COMMAND ${LAUNCHER} ${PROGRAM} ${args}
                WORKING_DIRECTORY ${CASE}
                INPUT_FILE ${input}
                OUTPUT_FILE ${output}
                ERROR_FILE ${errors}
                RESULT_VARIABLE status)

function(expected_file kind result)
  if(EXISTS ${CASE}/${DIALECT}.${kind})
    set(${result} ${CASE}/${DIALECT}.${kind} PARENT_SCOPE)
  elseif(EXISTS ${CASE}/${kind})
    set(${result} ${CASE}/${kind} PARENT_SCOPE)
  else()
    set(${result} "" PARENT_SCOPE)
  endif()
endfunction()

# A sanitizer build warns once that it leaves the shadow of a stack as large
# as the interpreter's to the program when an error unwinds it from deep down
# (the interpreter clears it itself); that warning is not the program's output.
file(READ ${WORK}/err err_text)
string(FIND "${err_text}" "ASan is ignoring requested __asan_handle_no_return" sanitizer_warning)
if(SANITIZED AND sanitizer_warning GREATER_EQUAL 0)
  file(STRINGS ${WORK}/err err_lines)
  list(FILTER err_lines EXCLUDE REGEX "^==[0-9]+==WARNING: ASan is ignoring requested __asan_handle_no_return|^False positive error reports may follow$|^For details see https://github.com/google/sanitizers/issues/189$")
  list(JOIN err_lines "\n" err_text)
  if(err_lines)
    string(APPEND err_text "\n")
  endif()
  file(WRITE ${WORK}/err "${err_text}")
endif()

set(failed FALSE)
foreach(kind out err)
  expected_file(${kind} expected)
  if(expected STREQUAL "")
    file(WRITE ${WORK}/empty "")
    set(expected ${WORK}/empty)
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${expected} ${WORK}/${kind}
                  RESULT_VARIABLE differ)
  if(differ)
    set(failed TRUE)
    message("standard ${kind} differs from ${expected}:")
    execute_process(COMMAND diff -u --text ${expected} ${WORK}/${kind})
  endif()
endforeach()

set(expected_status 0)
expected_file(status status_file)
if(NOT status_file STREQUAL "")
  file(READ ${status_file} expected_status)
  string(STRIP "${expected_status}" expected_status)
endif()
if(NOT status STREQUAL expected_status)
  set(failed TRUE)
  message("exit status ${status}, expected ${expected_status}")
endif()

if(failed)
  message(FATAL_ERROR "transcript ${CASE} (dialect ${DIALECT}) failed")
endif()
