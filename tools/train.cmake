# The training run of profile-guided optimisation (see LISP_PGO in
# CMakeLists.txt): runs the instrumented program PROGRAM of dialect DIALECT
# on every example of that dialect in EXAMPLES, on TRAINING and on a file of
# definitions that it writes, then copies
# the counts that the objects of its library, under FROM, leave beside them
# to the same places under TO, where the compiler looks for those of the
# library built by them, and touches STAMP. The counts of an earlier run
# are removed first: they would add up. A program that runs a minute, as
# one broken by a change may, is stopped: its counts are lost, and the
# build goes on with those of the others.
file(GLOB_RECURSE earlier "${FROM}/*.gcda")
if(earlier)
  file(REMOVE ${earlier})
endif()

if(DIALECT STREQUAL "q")
  set(other p)
else()
  set(other q)
endif()
file(GLOB examples "${EXAMPLES}/*.lisp")
# Reading forms, defining and echoing at the top level, which the programs
# above do little of, as a long session or a loaded file does: definitions,
# then lookups, written beside the program.
get_filename_component(folder "${PROGRAM}" DIRECTORY)
set(definitions "${folder}/definitions.lisp")
set(text "")
foreach(k RANGE 9999)
  string(APPEND text "(define v${k} ${k})\n")
endforeach()
foreach(k RANGE 9999)
  string(APPEND text "v0\n")
endforeach()
file(WRITE "${definitions}" "${text}")
foreach(example IN LISTS examples TRAINING definitions)
  if(NOT example MATCHES "\\.${other}\\.lisp$")
    execute_process(COMMAND "${PROGRAM}" INPUT_FILE "${example}" OUTPUT_QUIET ERROR_QUIET TIMEOUT 60)
  endif()
endforeach()

file(GLOB_RECURSE counts RELATIVE "${FROM}" "${FROM}/*.gcda")
if(NOT counts)
  message(FATAL_ERROR "the training run of ${PROGRAM} left no counts under ${FROM}")
endif()
foreach(count IN LISTS counts)
  get_filename_component(folder "${TO}/${count}" DIRECTORY)
  file(MAKE_DIRECTORY "${folder}")
  file(COPY_FILE "${FROM}/${count}" "${TO}/${count}")
endforeach()
file(TOUCH "${STAMP}")
