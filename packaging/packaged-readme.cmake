# Writes the README that an installed tree holds. Its first example starts
# the program as the tree's reader does, PROGRAM, where the source's starts
# the one that a build made; it names the manual page as that reader finds
# it, MANUAL, in the sentence that tells how to read it; a link to a file
# that no installed tree holds (CONTRIBUTING.md) becomes plain text naming
# the file in the source tree, so that no link in the installed copy is
# broken.
#
#   cmake -DINPUT=README.md -DOUTPUT=FILE -DPROGRAM=remove-elements "-DMANUAL=`man remove-elements`" \
#         -P packaged-readme.cmake
file(READ "${INPUT}" text)
# The first example's command alone: the build lines further on still
# start the program that a build made.
set(built_program "\n$ build/release/remove-elements\n")
string(FIND "${text}" "${built_program}" at)
if(at EQUAL -1)
  message(FATAL_ERROR "${INPUT} has no example that starts build/release/remove-elements")
endif()
string(LENGTH "${built_program}" length)
math(EXPR rest_at "${at} + ${length}")
string(SUBSTRING "${text}" 0 ${at} before)
string(SUBSTRING "${text}" ${rest_at} -1 rest)
set(text "${before}\n$ ${PROGRAM}\n${rest}")
set(reading "Read it with[ \n]`man remove-elements` once installed, or[ \n]`man -l doc/remove-elements\\.1` in a[ \n]clone\\.")
if(NOT text MATCHES "${reading}")
  message(FATAL_ERROR "${INPUT} has no sentence that tells how to read the manual page")
endif()
string(REGEX REPLACE "${reading}" "Read it with ${MANUAL}." text "${text}")
string(REGEX REPLACE "\\[([^]]*)\\]\\(CONTRIBUTING\\.md\\)" "\\1 (in the source tree)" text "${text}")
file(WRITE "${OUTPUT}" "${text}")
