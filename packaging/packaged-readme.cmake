# Writes the README that an installed tree holds. Its first example starts
# the program as the tree's reader does, PROGRAM, where the source's starts
# the one that a build made; a link to a file that no installed tree holds
# (CONTRIBUTING.md) becomes plain text naming the file in the source tree,
# so that no link in the installed copy is broken. How to read the manual
# page needs no rewriting: the README's table of it has a row for each way
# of having the program.
#
#   cmake -DINPUT=README.md -DOUTPUT=FILE -DPROGRAM=remove-elements -P packaged-readme.cmake
file(READ "${INPUT}" text)
# The first example is the README's first block, and its first line the
# command: these two lines exactly, where the first block begins. The build
# lines further on still start the program that a build made.
set(example "```\n$ build/release/remove-elements\n")
string(FIND "${text}" "\n```" first_block)
string(FIND "${text}" "\n${example}" at)
if(at EQUAL -1 OR NOT at EQUAL first_block)
  # FILE:LINE of the first block's fence.
  string(SUBSTRING "${text}" 0 ${first_block} before)
  string(REGEX MATCHALL "\n" line_ends "${before}\n")
  list(LENGTH line_ends line)
  math(EXPR line "${line} + 1")
  message(FATAL_ERROR "${INPUT}:${line}: the first block does not begin with the lines\n${example}")
endif()
string(LENGTH "\n${example}" length)
math(EXPR rest_at "${at} + ${length}")
string(SUBSTRING "${text}" 0 ${at} before)
string(SUBSTRING "${text}" ${rest_at} -1 rest)
set(text "${before}\n```\n$ ${PROGRAM}\n${rest}")
string(REGEX REPLACE "\\[([^]]*)\\]\\(CONTRIBUTING\\.md\\)" "\\1 (in the source tree)" text "${text}")
file(WRITE "${OUTPUT}" "${text}")
