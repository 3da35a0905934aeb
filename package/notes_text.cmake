# Writes the release notes as text (NOTES) from a run of infoview through quob-capture (CAPTURE):
# the last text its text box shows before the logo starts, as `quob-capture --text` gives it.
# cmake -DCAPTURE=... -DNOTES=... -P notes_text.cmake
set(blocks "${NOTES}.blocks")
execute_process(COMMAND ${CAPTURE} infoview --to 600 --text ${blocks} RESULT_VARIABLE result)
if(NOT result EQUAL 0 OR NOT EXISTS ${blocks})
  message(FATAL_ERROR "quob-capture infoview --text failed (${result})")
endif()
file(READ ${blocks} text)
string(FIND "${text}" "RETRACE " last REVERSE)
string(SUBSTRING "${text}" ${last} -1 text)
string(FIND "${text}" "\n" header_end)
math(EXPR body_start "${header_end} + 1")
string(SUBSTRING "${text}" ${body_start} -1 text)
# The block ends with a blank line.
string(REGEX REPLACE "\n\n$" "\n" text "${text}")
file(WRITE ${NOTES} "${text}")
file(REMOVE ${blocks})
