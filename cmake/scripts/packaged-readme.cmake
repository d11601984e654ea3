# Writes the README that an installed tree holds. It names the manual page
# as the tree's reader finds it, MANUAL, in the sentence that tells how to
# read it; a link to a file that no installed tree holds (CONTRIBUTING.md)
# becomes plain text naming the file in the source tree, so that no link in
# the installed copy is broken.
#
#   cmake -DINPUT=README.md -DOUTPUT=FILE "-DMANUAL=`man remove-elements`" -P packaged-readme.cmake
file(READ "${INPUT}" text)
set(reading "Read it with[ \n]`man remove-elements` once installed, or[ \n]`man -l doc/remove-elements\\.1` in a[ \n]clone\\.")
if(NOT text MATCHES "${reading}")
  message(FATAL_ERROR "${INPUT} has no sentence that tells how to read the manual page")
endif()
string(REGEX REPLACE "${reading}" "Read it with ${MANUAL}." text "${text}")
string(REGEX REPLACE "\\[([^]]*)\\]\\(CONTRIBUTING\\.md\\)" "\\1 (in the source tree)" text "${text}")
file(WRITE "${OUTPUT}" "${text}")
