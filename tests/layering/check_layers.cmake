# Checks that every include of a runtime header points down the layers.
# Input: ROOT (the source tree to check). Fails listing each wrong include.
#
# Layers, bottom to top (a directory may include its own headers and those of
# the layers it lists; a directory missing from the table is an error, so a new
# one is placed deliberately):
#   resources, platform
#   core
#   files, input, media, convert   (media and convert may include files)
#   display
#   engine3d
#   host
# The compiler shares the command database and the cell layout; glbridge is a
# plug-in built on its own and includes no runtime header.
cmake_minimum_required(VERSION 3.20)

set(allowed_resources "")
set(allowed_platform resources)
set(allowed_core platform resources)
set(allowed_files core platform resources)
set(allowed_input core platform resources)
set(allowed_media files core platform resources)
set(allowed_convert files core platform resources)
set(allowed_display files input media convert core platform resources)
set(allowed_engine3d display files input media convert core platform resources)
set(allowed_host engine3d display files input media convert core platform resources)
set(allowed_compiler core resources)
set(allowed_glbridge "")

if(NOT ROOT)
  message(FATAL_ERROR "check_layers.cmake: ROOT not set")
endif()

get_filename_component(ROOT "${ROOT}" ABSOLUTE)
file(GLOB_RECURSE sources LIST_DIRECTORIES false RELATIVE ${ROOT}
     ${ROOT}/runtime/*.h ${ROOT}/runtime/*.hpp ${ROOT}/runtime/*.cpp ${ROOT}/runtime/*.c
     ${ROOT}/runtime/*.inc ${ROOT}/runtime/*.in
     ${ROOT}/compiler/*.h ${ROOT}/compiler/*.cpp
     ${ROOT}/glbridge/*.h ${ROOT}/glbridge/*.cpp ${ROOT}/glbridge/*.in)

set(failures "")
set(checked 0)
foreach(rel IN LISTS sources)
  if(rel MATCHES "^runtime/([^/]+)/")
    set(layer ${CMAKE_MATCH_1})
  elseif(rel MATCHES "^(compiler|glbridge)/")
    set(layer ${CMAKE_MATCH_1})
  else()
    continue()
  endif()
  if(NOT DEFINED allowed_${layer})
    string(APPEND failures "${rel}: directory runtime/${layer} is not in the layer table of tests/layering/check_layers.cmake\n")
    continue()
  endif()
  file(STRINGS ${ROOT}/${rel} includes REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]runtime/")
  foreach(line IN LISTS includes)
    if(NOT line MATCHES "[\"<]runtime/([^/\">]+)/")
      string(APPEND failures "${rel}: ${line}: not under a layer directory\n")
      continue()
    endif()
    set(target ${CMAKE_MATCH_1})
    math(EXPR checked "${checked} + 1")
    if(target STREQUAL layer)
      continue()
    endif()
    if(NOT target IN_LIST allowed_${layer})
      string(STRIP "${line}" line)
      string(APPEND failures "${rel}: ${line}: ${layer} may not include ${target}\n")
    endif()
  endforeach()
endforeach()

if(failures)
  # One plain line per fault (FATAL_ERROR would re-wrap them).
  message("${failures}")
  message(FATAL_ERROR "includes above break the layering (table: tests/layering/check_layers.cmake)")
endif()
message(STATUS "layering: ${checked} runtime includes checked")
