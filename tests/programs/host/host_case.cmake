# Runs one host case (see CMakeLists.txt). Inputs: VANTOR, MODE, SOURCE_DIR, WORK.
cmake_minimum_required(VERSION 3.20)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})

function(expect_equal what actual expected)
  if(NOT "${actual}" STREQUAL "${expected}")
    message(FATAL_ERROR "${MODE}: ${what} differs\n--- expected\n${expected}\n--- actual\n${actual}")
  endif()
endfunction()

# run(<dir> <out-var> <err-var> <rc-var> command...)
function(run dir out err rc)
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY ${dir} OUTPUT_VARIABLE o ERROR_VARIABLE e
                  RESULT_VARIABLE r TIMEOUT 100)
  set(${out} "${o}" PARENT_SCOPE)
  set(${err} "${e}" PARENT_SCOPE)
  set(${rc} "${r}" PARENT_SCOPE)
endfunction()

if(MODE STREQUAL "cl_args")
  file(COPY ${SOURCE_DIR}/cl_args.vtr DESTINATION ${WORK})
  run(${WORK} out err rc ${VANTOR} run --headless --clock virtual --echo cl_args.vtr one "two words" --frames)
  expect_equal("output" "${out}" "[one \"two words\" --frames]\n")
  expect_equal("standard error" "${err}" "")
  expect_equal("exit status" "${rc}" "0")

elseif(MODE STREQUAL "standalone")
  file(COPY ${SOURCE_DIR}/standalone DESTINATION ${WORK})
  file(RENAME ${WORK}/standalone ${WORK}/src)
  run(${WORK} out err rc ${VANTOR} build src/game.vtr -o game)
  expect_equal("build status" "${rc}" "0")
  expect_equal("build messages" "${err}" "")
  # Nothing of the source stays: the game must carry everything it uses.
  file(REMOVE_RECURSE ${WORK}/src)
  file(MAKE_DIRECTORY ${WORK}/elsewhere)
  # Lines end in CR LF in the file; the comparison ignores the CR.
  set(expected "DATA\\LEVEL.TXT=1/11 data/music.mid=1/4 missing.txt=0/0\nargs: one \"two words\"\n")
  run(${WORK}/elsewhere out err rc ${WORK}/game one "two words")
  expect_equal("game status" "${rc}" "0")
  expect_equal("game standard error" "${err}" "")
  file(READ ${WORK}/elsewhere/result.txt result)
  string(REPLACE "\r" "" result "${result}")
  expect_equal("game result" "${result}" "${expected}")
  # `vantor run` takes the packed game too.
  file(REMOVE ${WORK}/elsewhere/result.txt)
  run(${WORK}/elsewhere out err rc ${VANTOR} run --headless ../game one "two words")
  expect_equal("run status" "${rc}" "0")
  file(READ ${WORK}/elsewhere/result.txt result)
  string(REPLACE "\r" "" result "${result}")
  expect_equal("run result" "${result}" "${expected}")
  # A file that looks like an executable but carries no pack is refused.
  run(${WORK} out err rc ${VANTOR} run --headless ${VANTOR})
  expect_equal("bare runtime status" "${rc}" "1")
  expect_equal("bare runtime message" "${err}" "vantor: ${VANTOR}: no media pack\n")

elseif(MODE STREQUAL "default_demo")
  # `vantor` without a pack runs examples/default.vtr (no display here: off screen).
  run(${WORK} out err rc ${CMAKE_COMMAND} -E env --unset=DISPLAY --unset=WAYLAND_DISPLAY TMPDIR=${WORK} ${VANTOR})
  expect_equal("demo status" "${rc}" "0")
  expect_equal("demo standard error" "${err}" "")
  # With no display it says where its last frame went, and the picture is there.
  string(REGEX MATCH "its last frame is ([^\n]+)" said "${out}")
  if(NOT said OR NOT EXISTS "${CMAKE_MATCH_1}")
    message(FATAL_ERROR "the demo did not report a screenshot it wrote: '${out}'")
  endif()
elseif(MODE STREQUAL "stdin_keyboard")
  # `echo Ada | vantor run --headless prog.vtr`: no --echo needed to see the
  # console, and running out of input while waiting for a key is a failure.
  file(COPY ${SOURCE_DIR}/greet.vtr DESTINATION ${WORK})
  foreach(fed "Ada\n|name? Ada\nhello Ada\n||0"
              "Ad|name? |vantor: the program waits for a key, but standard input has ended\n|1")
    string(REPLACE "|" ";" fed "${fed}")
    list(GET fed 0 input)
    list(GET fed 1 expected_out)
    list(GET fed 2 expected_err)
    list(GET fed 3 expected_rc)
    file(WRITE ${WORK}/input.txt "${input}")
    execute_process(COMMAND ${VANTOR} run --headless --clock virtual greet.vtr WORKING_DIRECTORY ${WORK}
                    INPUT_FILE ${WORK}/input.txt OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc
                    TIMEOUT 100)
    expect_equal("output fed '${input}'" "${out}" "${expected_out}")
    expect_equal("standard error fed '${input}'" "${err}" "${expected_err}")
    expect_equal("exit status fed '${input}'" "${rc}" "${expected_rc}")
  endforeach()
else()
  message(FATAL_ERROR "unknown host case ${MODE}")
endif()
