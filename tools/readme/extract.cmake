# Writes OUT, the readme.txt the about box shows, from the users' section of
# README: everything after the "<!-- readme.txt" marker comment, as plain text
# (code quotes dropped, headings without their hashes).
file(READ "${README}" text)
string(FIND "${text}" "<!-- readme.txt" at)
if(at LESS 0)
  message(FATAL_ERROR "${README} has no readme.txt marker")
endif()
string(SUBSTRING "${text}" ${at} -1 text)
string(FIND "${text}" "-->" end)
math(EXPR end "${end} + 3")
string(SUBSTRING "${text}" ${end} -1 text)
string(REGEX REPLACE "^[\r\n]+" "" text "${text}")
string(REPLACE "`" "" text "${text}")
string(REGEX REPLACE "(^|\n)#+ " "\\1" text "${text}")
file(WRITE "${OUT}.tmp" "${text}")
file(RENAME "${OUT}.tmp" "${OUT}")
