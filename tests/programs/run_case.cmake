# Runs one program test. Inputs: VANTOR (the executable), CASE (the .vtr file),
# WORK (a scratch directory, emptied first; the program runs there).
#
# Directives in the first lines of the .vtr:
#   rem test: OPTIONS      extra options for `vantor run`, placed before the program
#   rem files: A B ...     files from the case's directory copied into WORK first
# A NAME.pixels file beside the case checks the screenshot taken at exit: one
# line per pixel, "X Y RRGGBB" (colour in hex as the 24-bit BMP holds it).
# The per-user settings (WIN.INI) live in WORK/config: they name the primary
# driver as the remembered card, so no run tests the card at start, unless a
# NAME.win.ini beside the case gives the settings instead (an empty one makes
# the run a machine's first).
# With the environment variable VANTOR_UPDATE_EXPECTATIONS=1 the actual output
# is written to the .out (and to the .err when there was standard error).
cmake_minimum_required(VERSION 3.20)

get_filename_component(case_dir ${CASE} DIRECTORY)
get_filename_component(case_name ${CASE} NAME_WE)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
file(COPY ${CASE} DESTINATION ${WORK})

set(options "")
file(STRINGS ${CASE} head LIMIT_COUNT 5)
foreach(line IN LISTS head)
  if(line MATCHES "^[ \t]*[Rr][Ee][Mm][ \t]+test:(.*)$")
    string(STRIP "${CMAKE_MATCH_1}" options)
  elseif(line MATCHES "^[ \t]*[Rr][Ee][Mm][ \t]+files:(.*)$")
    separate_arguments(extra UNIX_COMMAND "${CMAKE_MATCH_1}")
    foreach(f IN LISTS extra)
      file(COPY ${case_dir}/${f} DESTINATION ${WORK})
    endforeach()
  endif()
endforeach()
separate_arguments(options UNIX_COMMAND "${options}")
set(ENV{XDG_CONFIG_HOME} ${WORK}/config)
if(EXISTS ${case_dir}/${case_name}.win.ini)
  configure_file(${case_dir}/${case_name}.win.ini ${WORK}/config/vantor/win.ini COPYONLY)
else()
  file(WRITE ${WORK}/config/vantor/win.ini "[VantorStateData]\nBEST3DCARD=Primary Display Driver\nBEST3DDEPTH=16\n")
endif()
# Every case ends: by itself, or after this many frames unless it names its own.
if(NOT "--frames" IN_LIST options)
  list(APPEND options --frames 3000)
endif()
set(pixels_file ${case_dir}/${case_name}.pixels)
if(EXISTS ${pixels_file})
  list(APPEND options --screenshot screenshot.bmp)
endif()

execute_process(
  COMMAND ${VANTOR} run --headless --clock virtual --echo ${options} ${case_name}.vtr
  WORKING_DIRECTORY ${WORK}
  OUTPUT_VARIABLE actual_out
  ERROR_VARIABLE actual_err
  RESULT_VARIABLE rc
  TIMEOUT 100)
string(REPLACE "\r" "" actual_out "${actual_out}")
string(REPLACE "\r" "" actual_err "${actual_err}")
file(WRITE ${WORK}/actual.out "${actual_out}")
file(WRITE ${WORK}/actual.err "${actual_err}")

set(out_file ${case_dir}/${case_name}.out)
set(err_file ${case_dir}/${case_name}.err)
if("$ENV{VANTOR_UPDATE_EXPECTATIONS}" STREQUAL "1")
  file(WRITE ${out_file} "${actual_out}")
  if(NOT actual_err STREQUAL "" OR EXISTS ${err_file})
    file(WRITE ${err_file} "${actual_err}")
  endif()
  message(STATUS "updated expectations of ${case_name}")
  return()
endif()

set(failures "")
file(READ ${out_file} expected_out)
string(REPLACE "\r" "" expected_out "${expected_out}")
if(NOT actual_out STREQUAL expected_out)
  string(APPEND failures "standard output differs\n--- expected (${out_file})\n${expected_out}\n--- actual\n${actual_out}\n")
endif()
if(EXISTS ${err_file})
  file(READ ${err_file} expected_err)
  string(REPLACE "\r" "" expected_err "${expected_err}")
  if(NOT actual_err STREQUAL expected_err)
    string(APPEND failures "standard error differs\n--- expected (${err_file})\n${expected_err}\n--- actual\n${actual_err}\n")
  endif()
else()
  if(NOT rc EQUAL 0)
    string(APPEND failures "exit status ${rc} (expected 0)\n")
  endif()
  if(NOT actual_err STREQUAL "")
    string(APPEND failures "unexpected standard error:\n${actual_err}\n")
  endif()
endif()
if(EXISTS ${pixels_file})
  set(shot ${WORK}/screenshot.bmp)
  if(NOT EXISTS ${shot})
    string(APPEND failures "no screenshot was written\n")
  else()
    # Little-endian 32-bit fields of the BMP header: width at 18, height at 22.
    function(read_le32 offset var)
      file(READ ${shot} hex OFFSET ${offset} LIMIT 4 HEX)
      string(REGEX REPLACE "(..)(..)(..)(..)" "0x\\4\\3\\2\\1" hex "${hex}")
      math(EXPR value "${hex}")
      set(${var} ${value} PARENT_SCOPE)
    endfunction()
    read_le32(18 shot_w)
    read_le32(22 shot_h)
    math(EXPR row_size "(${shot_w} * 3 + 3) / 4 * 4")
    file(STRINGS ${pixels_file} pixel_lines REGEX "^[ \t]*[0-9]")
    foreach(line IN LISTS pixel_lines)
      separate_arguments(fields UNIX_COMMAND "${line}")
      list(GET fields 0 px)
      list(GET fields 1 py)
      list(GET fields 2 want)
      string(TOLOWER "${want}" want)
      math(EXPR at "54 + (${shot_h} - 1 - ${py}) * ${row_size} + ${px} * 3")
      file(READ ${shot} bgr OFFSET ${at} LIMIT 3 HEX)
      string(REGEX REPLACE "(..)(..)(..)" "\\3\\2\\1" got "${bgr}")
      if(NOT got STREQUAL want)
        string(APPEND failures "pixel ${px},${py} of the screenshot is ${got}, expected ${want}\n")
      endif()
    endforeach()
  endif()
endif()
if(failures)
  message(FATAL_ERROR "program test ${case_name} failed:\n${failures}(actual output kept in ${WORK})")
endif()
