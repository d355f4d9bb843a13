# Limits that the golden transcripts cannot hold as literal files: a token of
# 10 MiB, an input line of 1 MiB, a value nested DEPTH deep that is printed,
# bound, listed by printenv and collected, a form that runs out of memory
# under a limit on the address space, after which the session goes on, the
# same form running out of memory first in every run, start-up and deep
# recursion under small limits, an endless recursion that takes all the
# room of the evaluator's stack under such a limit, after which the session
# goes on too, a recursion DEPTH deep that answers and one that fails at its
# bottom, loops of TURNS calls in tail position (of a function calling
# itself, and a tenth as many of two calling each other by turns), and a
# load whose closing parenthesis ends the first block read of standard input,
# whose file is read before the rest of that input and ends in semicolons
# without a line end. The
# input and the expected transcript are generated here; the comparison is
# byte for byte.
#   cmake -DPROGRAM=... -DDIALECT=q|p
#         -DCASE=long_token|long_line|deep_value|out_of_memory|same_failure_each_run|
#               small_address_space|endless_recursion|deep_recursion|tail_loops|load_at_block_end
#         -DDEPTH=n -DTURNS=n
#         -DWORK=dir -P limits.cmake

if(DIALECT STREQUAL "q")
  set(prompt "Vashtil: ")
  set(closing "")
else()
  set(prompt "Merveille des merveilles: ")
  set(closing "\nMiracle des miracles !\n\n")
endif()

set(expected "")
set(expected_err "")
# One form handled without error: its echo, then what it writes.
macro(form echo output)
  string(APPEND expected "\n${prompt}Read: ${echo}\n${output}${closing}")
endmacro()

set(mib 1048576)
if(CASE STREQUAL "long_token")
  math(EXPR ten_mib "10 * ${mib}")
  string(REPEAT "a" ${ten_mib} letters)
  set(text "\"${letters}\"")
  set(input "(define s ${text})\ns\n")
  form("(define s ${text})" "s = ${text}\n")
  form("s" "${text}\n")
elseif(CASE STREQUAL "long_line")
  string(REPEAT "(+ 1 2) " 131072 line)
  set(input "${line}\n")
  string(REPEAT "\n${prompt}Read: (+ 1 2)\n3\n${closing}" 131072 expected)
elseif(CASE STREQUAL "deep_value")
  string(REPEAT "(" ${DEPTH} open)
  string(REPEAT ")" ${DEPTH} close)
  set(value "${open}0${close}")
  set(nest "(lambda (n) (if (= n 0) 0 (cons (nest (- n 1)) ())))")
  set(input "(define (nest n) (if (= n 0) 0 (cons (nest (- n 1)) nil)))\n(define v (nest ${DEPTH}))\n(printenv)\n(define w 1)\n")
  form("(define (nest n) (if (= n 0) 0 (cons (nest (- n 1)) ())))" "nest = ${nest}\n")
  form("(define v (nest ${DEPTH}))" "v = ${value}\n")
  form("(printenv)" "[(v = ${value}) | (nest = ${nest})]")
  form("(define w 1)" "w = 1\n")
elseif(CASE STREQUAL "out_of_memory")
  # Reading the forms after the failed one needs the room its cells took. The
  # tree is shallow: memory runs out long before the stack does.
  set(tree "(define (tree n) (if (= n 0) 0 (cons (tree (- n 1)) (cons (tree (- n 1)) nil))))")
  set(input "${tree}\n(define x (tree 24))\n(+ 1 2)\n(define y (tree 1))\n(car y)\n")
  form("(define (tree n) (if (= n 0) 0 (cons (tree (- n 1)) (cons (tree (- n 1)) ()))))"
       "tree = (lambda (n) (if (= n 0) 0 (cons (tree (- n 1)) (cons (tree (- n 1)) ()))))\n")
  string(APPEND expected "\n${prompt}Read: (define x (tree 24))\nCannot evaluate: out of memory\n\n")
  form("(+ 1 2)" "3\n")
  form("(define y (tree 1))" "y = (0 0)\n")
  form("(car y)" "0\n")
  set(launcher /bin/sh -c "ulimit -v 400000 && exec \"\$0\"")
elseif(CASE STREQUAL "same_failure_each_run")
  # Definitions that fill the memory budget under a limit on the address
  # space: the same one fails first in every run, the session goes on and
  # ends as usual. Only that is compared; the failing form is not fixed.
  set(input "(define (build n) (if (= n 0) nil (cons n (build (- n 1)))))\n")
  foreach(k RANGE 1 2000)
    string(APPEND input "(define v${k} (build 200))\n")
  endforeach()
  string(APPEND input "(+ 1 2)\n")
  file(MAKE_DIRECTORY ${WORK})
  file(WRITE ${WORK}/input "${input}")
  foreach(run 1 2)
    execute_process(COMMAND /bin/sh -c "ulimit -v 200000 && exec \"\$0\"" ${PROGRAM} INPUT_FILE ${WORK}/input
                    OUTPUT_FILE ${WORK}/out${run} ERROR_FILE ${WORK}/err RESULT_VARIABLE status)
    file(READ ${WORK}/err err)
    if(NOT status EQUAL 0 OR NOT err STREQUAL "")
      message(FATAL_ERROR "${CASE} (dialect ${DIALECT}), run ${run}: exit status ${status}, standard error: ${err}")
    endif()
  endforeach()
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${WORK}/out1 ${WORK}/out2 RESULT_VARIABLE differ)
  file(READ ${WORK}/out1 out)
  string(FIND "${out}" "Cannot evaluate: out of memory" failure)
  string(FIND "${out}" "\n${prompt}Read: (+ 1 2)\n3\n${closing}\n${prompt}\nRuntime critical error" last_form)
  if(differ OR failure LESS 0 OR last_form LESS 0)
    message(FATAL_ERROR "${CASE} (dialect ${DIALECT}): the runs differ, or no form ran out of memory, or the "
                        "session did not go on to its end: ${WORK}/out1 and ${WORK}/out2")
  endif()
  return()
elseif(CASE STREQUAL "small_address_space")
  # Under limits on the address space from a few megabytes up, a program that
  # recurses deeply and fills memory either runs to the end of its input,
  # each form answered or refused with a message, or, when the limit leaves
  # too little to start, ends at once with one line and status 4; the system
  # may also fail to load the program's libraries. Never a signal.
  set(input "(define (build n) (if (= n 0) nil (cons n (build (- n 1)))))\n(define big (build 10000000))\n")
  string(APPEND input "(define (count n) (if (= n 0) 0 (+ 1 (count (- n 1)))))\n(count 100000)\n(+ 1 2)\n")
  file(MAKE_DIRECTORY ${WORK})
  file(WRITE ${WORK}/input "${input}")
  foreach(kib RANGE 2000 40000 1000)
    execute_process(COMMAND /bin/sh -c "ulimit -v ${kib} && exec \"\$0\"" ${PROGRAM} INPUT_FILE ${WORK}/input
                    OUTPUT_FILE ${WORK}/out ERROR_FILE ${WORK}/err RESULT_VARIABLE status)
    file(READ ${WORK}/out out)
    file(READ ${WORK}/err err)
    string(FIND "${out}" "\n${prompt}\nRuntime critical error : End of input stream\n" end)
    if(status EQUAL 0 AND err STREQUAL "" AND end GREATER_EQUAL 0)
      continue()
    elseif(status EQUAL 4 AND err STREQUAL "repl-${DIALECT}: out of memory\n" AND out STREQUAL "")
      continue()
    elseif(status EQUAL 127 AND err MATCHES "error while loading shared libraries")
      continue()
    endif()
    message(FATAL_ERROR "${CASE} (dialect ${DIALECT}) under ulimit -v ${kib}: exit status ${status}, "
                        "standard error: ${err}; output in ${WORK}/out")
  endforeach()
  return()
elseif(CASE STREQUAL "deep_recursion")
  # An error at the bottom of the recursion returns to the prompt, with the
  # session and its definitions as they were.
  set(count "(define (count n) (if (= n 0) 0 (+ 1 (count (- n 1)))))")
  set(dive "(define (dive n) (if (= n 0) (unbound) (+ 1 (dive (- n 1)))))")
  set(input "${count}\n(count ${DEPTH})\n${dive}\n(dive ${DEPTH})\n(count 3)\n")
  form("${count}" "count = (lambda (n) (if (= n 0) 0 (+ 1 (count (- n 1)))))\n")
  form("(count ${DEPTH})" "${DEPTH}\n")
  form("${dive}" "dive = (lambda (n) (if (= n 0) (unbound) (+ 1 (dive (- n 1)))))\n")
  string(APPEND expected "\n${prompt}Read: (dive ${DEPTH})\nunbound : 'unbound' Not found\n\n")
  form("(count 3)" "3\n")
elseif(CASE STREQUAL "tail_loops")
  # Calls in tail position take no room: there is no number of them that a
  # depth limit stops.
  math(EXPR mutual "${TURNS} / 10 + 1")
  set(loop "(define (loop n) (if (= n 0) (quote done) (loop (- n 1))))")
  set(ev "(define (ev n) (if (= n 0) (quote even) (od (- n 1))))")
  set(od "(define (od n) (if (= n 0) (quote odd) (ev (- n 1))))")
  set(input "${loop}\n(loop ${TURNS})\n${ev}\n${od}\n(ev ${mutual})\n")
  form("${loop}" "loop = (lambda (n) (if (= n 0) (quote done) (loop (- n 1))))\n")
  form("(loop ${TURNS})" "done\n")
  form("${ev}" "ev = (lambda (n) (if (= n 0) (quote even) (od (- n 1))))\n")
  form("${od}" "od = (lambda (n) (if (= n 0) (quote odd) (ev (- n 1))))\n")
  form("(ev ${mutual})" "odd\n")
elseif(CASE STREQUAL "endless_recursion")
  # A recursion that is not in tail position and never ends takes the room
  # of the evaluator's stack, a quarter of the address space allowed; then
  # the form ends with the error and the session goes on.
  set(loop "(define (loop n) (+ 1 (loop n)))")
  set(input "${loop}\n(loop 1)\nloop\n(+ 1 2)\n")
  form("${loop}" "loop = (lambda (n) (+ 1 (loop n)))\n")
  string(APPEND expected "\n${prompt}Read: (loop 1)\nCannot evaluate: recursion too deep\n\n")
  form("loop" "(lambda (n) (+ 1 (loop n)))\n")
  form("(+ 1 2)" "3\n")
  set(launcher /bin/sh -c "ulimit -v 400000 && exec \"\$0\"")
elseif(CASE STREQUAL "load_at_block_end")
  # Standard input is read 8192 bytes at a time: nothing after the directive
  # is read before the file, which the scanner does not look past ")" for.
  # The file's last line has no line end, so its semicolons begin no
  # comment; the comment read after the file is one again.
  set(directive "(load \"f.lsp\")")
  string(LENGTH "${directive}" length)
  math(EXPR padding "8192 - ${length} - 1")
  string(REPEAT " " ${padding} blanks)
  set(input "${blanks}\n${directive}; a comment\n(define after 1)\n")
  file(WRITE ${WORK}/f.lsp "(define x 5)\n;; x")
  string(APPEND expected "\n${prompt}Read: ${directive}\nLoading file f.lsp...\n")
  form("(define x 5)" "x = 5\n")
  form("x" "5\n")
  string(APPEND expected "\n${prompt}File f.lsp loaded!\n${closing}")
  form("(define after 1)" "after = 1\n")
  string(REPEAT "Unexpected character: 59\n" 2 expected_err)
else()
  message(FATAL_ERROR "unknown case ${CASE}")
endif()
string(APPEND expected "\n${prompt}\nRuntime critical error : End of input stream\n")

file(MAKE_DIRECTORY ${WORK})
file(WRITE ${WORK}/input "${input}")
file(WRITE ${WORK}/expected "${expected}")
file(WRITE ${WORK}/expected_err "${expected_err}")
execute_process(COMMAND ${launcher} ${PROGRAM} INPUT_FILE ${WORK}/input OUTPUT_FILE ${WORK}/out
                ERROR_FILE ${WORK}/err RESULT_VARIABLE status WORKING_DIRECTORY ${WORK})
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${WORK}/expected ${WORK}/out
                RESULT_VARIABLE differ)
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${WORK}/expected_err ${WORK}/err
                RESULT_VARIABLE err_differs)
if(differ OR err_differs OR NOT status EQUAL 0)
  message(FATAL_ERROR "${CASE} (dialect ${DIALECT}): exit status ${status}; output in ${WORK}/out, "
                      "expected ${WORK}/expected; standard error in ${WORK}/err, expected "
                      "${WORK}/expected_err")
endif()
