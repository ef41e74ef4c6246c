# The program-test runner refuses wrong expectations: each run below copies a
# fixture case with one expectation file swapped and checks the verdict.
# Inputs: VANTOR, WORK.
cmake_minimum_required(VERSION 3.20)
set(here ${CMAKE_CURRENT_LIST_DIR})
set(runner ${here}/../programs/run_case.cmake)
set(problems "")

# verdict(NAME PROGRAM EXT CONTENT PASS|FAIL [MESSAGE])
function(verdict name program ext content expect)
  set(dir ${WORK}/${name})
  file(REMOVE_RECURSE ${dir})
  file(MAKE_DIRECTORY ${dir})
  foreach(f ${program}.vtr ${program}.out)
    file(COPY ${here}/${f} DESTINATION ${dir})
  endforeach()
  file(WRITE ${dir}/${program}.${ext} "${content}")
  execute_process(COMMAND ${CMAKE_COMMAND} -DVANTOR=${VANTOR} -DCASE=${dir}/${program}.vtr
                          -DWORK=${dir}/work -P ${runner}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(expect STREQUAL "PASS" AND NOT rc EQUAL 0)
    set(problems "${problems}${name}: refused\n${err}\n" PARENT_SCOPE)
  elseif(expect STREQUAL "FAIL")
    if(rc EQUAL 0)
      set(problems "${problems}${name}: accepted\n" PARENT_SCOPE)
    elseif(ARGC GREATER 5)
      # CMake re-wraps the runner's message: compare with whitespace collapsed.
      string(REGEX REPLACE "[ \t\n]+" " " flat "${err}")
      string(FIND "${flat}" "${ARGV5}" at)
      if(at EQUAL -1)
        set(problems "${problems}${name}: no '${ARGV5}' in\n${err}\n" PARENT_SCOPE)
      endif()
    endif()
  endif()
endfunction()

set(random_error "Error In Program: Runtime Error : Random value must be positive")
verdict(table_right table err "\n${random_error}\n\n" PASS)
verdict(table_wrong_case table err "\n\n\n" FAIL "case 2: standard error differs")
verdict(table_error_moved table err "${random_error}\n\n\n" FAIL "case 1: standard error differs")
verdict(table_short table err "\n${random_error}\n" FAIL "has 2 lines for 3 cases")

verdict(pixel_exact box pixels "0 0 7b7d7b\n10 10 000000\n" PASS)
verdict(pixel_off box pixels "0 0 7d7d7b\n" FAIL "pixel 0,0 of the screenshot is 7b7d7b, expected 7d7d7b")
verdict(pixel_within box pixels "0 0 7d7b7d ~2\n" PASS)
verdict(pixel_beyond box pixels "0 0 7e7d7b ~2\n" FAIL "expected 7e7d7b ~2")
verdict(pixel_default_tolerance box pixels "tolerance 2\n0 0 7d7f79\n9 9 797b7d\n" PASS)
verdict(pixel_override_tolerance box pixels "tolerance 2\n0 0 7c7d7b ~0\n" FAIL "expected 7c7d7b")
verdict(pixel_outside box pixels "640 0 000000\n" FAIL "lies outside")

if(problems)
  message(FATAL_ERROR "the program-test runner judged wrongly:\n${problems}")
endif()
