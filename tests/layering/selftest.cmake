# Runs check_layers.cmake on two small trees: one whose includes all point down
# (it must pass) and one with an upward, a sideways, an unknown-directory and a
# compiler-to-display include (each must be reported, and the check must fail).
cmake_minimum_required(VERSION 3.20)
set(here ${CMAKE_CURRENT_LIST_DIR})

execute_process(COMMAND ${CMAKE_COMMAND} -DROOT=${here}/fixtures/clean -P ${here}/check_layers.cmake
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the clean tree was refused:\n${out}${err}")
endif()

execute_process(COMMAND ${CMAKE_COMMAND} -DROOT=${here}/fixtures/upward -P ${here}/check_layers.cmake
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(rc EQUAL 0)
  message(FATAL_ERROR "the tree with wrong includes passed:\n${out}${err}")
endif()
set(missing "")
foreach(expected
    "runtime/core/upward.cpp: #include \"runtime/host/host.h\": core may not include host"
    "runtime/files/beside.h: #  include <runtime/media/music.h>: files may not include media"
    "runtime/sideways/new.cpp: directory runtime/sideways is not in the layer table"
    "compiler/uses_display.cpp: #include \"runtime/display/display.h\": compiler may not include display")
  string(FIND "${err}" "${expected}" at)
  if(at EQUAL -1)
    string(APPEND missing "  ${expected}\n")
  endif()
endforeach()
# The allowed includes of the same files are not reported.
foreach(unexpected "runtime/core/dispatch.h" "runtime/platform/files.h" "runtime/core/cell.h\"")
  string(FIND "${err}" "${unexpected}" at)
  if(NOT at EQUAL -1)
    string(APPEND missing "  (reported although allowed) ${unexpected}\n")
  endif()
endforeach()
if(missing)
  message(FATAL_ERROR "the check missed:\n${missing}--- its output\n${err}")
endif()
