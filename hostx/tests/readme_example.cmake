# Checks that a documented korvo-hostx example shows the output its golden file holds.
#   DOC      the Markdown file
#   COMMAND  the command as the file shows it after "$ ", e.g. "korvo-hostx run a.json"
#   GOLDEN   the file that the lines under the command, unindented, must equal
# The example is the command's indented line and the indented lines after it, up to the next
# command, a blank line or the end of the block.
file(READ ${DOC} text)
string(FIND "${text}" "\n    $ ${COMMAND}\n" start)
if(start EQUAL -1)
  message(FATAL_ERROR "${DOC} shows no example \"$ ${COMMAND}\"")
endif()
string(LENGTH "\n    $ ${COMMAND}\n" skip)
math(EXPR start "${start} + ${skip}")
string(SUBSTRING "${text}" ${start} -1 text)
set(shown "")
string(REGEX MATCH "^(    [^$\n][^\n]*\n)*" block "${text}")
string(REGEX REPLACE "(^|\n)    " "\\1" shown "${block}")
file(READ ${GOLDEN} expected)
if(NOT shown STREQUAL expected)
  message(FATAL_ERROR "${DOC} shows under \"$ ${COMMAND}\":\n${shown}\nbut ${GOLDEN} holds:\n${expected}")
endif()
