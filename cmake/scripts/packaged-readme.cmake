# Writes the README that the packages hold: a link to a file that they do not
# hold (CONTRIBUTING.md) becomes plain text naming the file in the source
# tree, so that no link in the installed copy is broken.
#
#   cmake -DINPUT=README.md -DOUTPUT=packaged/README.md -P packaged-readme.cmake
file(READ "${INPUT}" text)
string(REGEX REPLACE "\\[([^]]*)\\]\\(CONTRIBUTING\\.md\\)" "\\1 (in the source tree)" text "${text}")
file(WRITE "${OUTPUT}" "${text}")
