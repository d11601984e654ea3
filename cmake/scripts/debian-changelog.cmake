# cmake -DINPUT=CHANGELOG.md -DOUTPUT=FILE -DPACKAGE=NAME -DMAINTAINER=WHO -P debian-changelog.cmake
# Writes the changelog in Debian's format: each "## VERSION (YYYY-MM-DD)"
# section of the Markdown changelog becomes an entry, each "- " item a "  * "
# line, with its continuation lines indented to match. An entry's time is
# that of the commit that added its heading, the same in every clone; a
# heading not committed yet takes the last commit's.
find_package(Git QUIET)
get_filename_component(folder "${INPUT}" DIRECTORY)

function(git_time result)
  set(seconds "")
  if(GIT_EXECUTABLE)
    execute_process(COMMAND "${GIT_EXECUTABLE}" log --format=%ct ${ARGN}
      WORKING_DIRECTORY "${folder}" OUTPUT_VARIABLE seconds ERROR_QUIET)
    # The oldest, when the heading came and went and came again.
    string(REGEX MATCH "[0-9]+\n?$" seconds "${seconds}")
    string(STRIP "${seconds}" seconds)
  endif()
  set(${result} "${seconds}" PARENT_SCOPE)
endfunction()

git_time(last -1)
file(STRINGS "${INPUT}" lines)
set(out "")
set(open_entry "")
foreach(line IN LISTS lines)
  if(line MATCHES "^## ([^ ]+) \\(")
    string(APPEND out "${open_entry}")
    set(version ${CMAKE_MATCH_1})
    git_time(seconds "-S## ${version} (" -- "${INPUT}")
    if(NOT seconds)
      set(seconds "${last}")
    endif()
    set(ENV{SOURCE_DATE_EPOCH} "${seconds}")
    string(TIMESTAMP date "%a, %d %b %Y %H:%M:%S +0000" UTC)
    string(APPEND out "${PACKAGE} (${version}) unstable; urgency=medium\n\n")
    set(open_entry "\n -- ${MAINTAINER}  ${date}\n\n")
  elseif(line MATCHES "^- (.*)")
    string(APPEND out "  * ${CMAKE_MATCH_1}\n")
  elseif(line MATCHES "^  +(.*)" AND open_entry)
    string(APPEND out "    ${CMAKE_MATCH_1}\n")
  endif()
endforeach()
string(APPEND out "${open_entry}")
string(REGEX REPLACE "\n+$" "\n" out "${out}")
file(WRITE "${OUTPUT}" "${out}")
