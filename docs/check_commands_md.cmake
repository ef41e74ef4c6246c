# Regenerates the command reference into the build tree and compares it with
# the committed one (GENERATOR, GENERATED, COMMITTED are passed by the test).
execute_process(COMMAND ${GENERATOR} ${GENERATED} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "vantor_docgen failed (${rc})")
endif()
if(NOT EXISTS ${COMMITTED})
  message(FATAL_ERROR "docs/commands.md is missing: run `ninja -C build/release docs` and commit it")
endif()
file(READ ${GENERATED} fresh)
file(READ ${COMMITTED} committed)
if(NOT fresh STREQUAL committed)
  message(FATAL_ERROR "docs/commands.md is stale: run `ninja -C build/release docs` and commit it")
endif()
