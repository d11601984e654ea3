# cmake -DFORMAT=debian|rpm -DINPUT=CHANGELOG.md -DOUTPUT=FILE -DPACKAGE=NAME -DMAINTAINER=WHO \
#       [-DRELEASE=N] -P changelog.cmake
#
# Writes the Markdown changelog in a package's own format; each
# "## VERSION (YYYY-MM-DD)" section becomes an entry, newest first, and each
# "- " item with its continuation lines an item of it, its lines as they
# stand.
#
#   debian   Debian's changelog: each item a "  * " line, its continuation
#            lines indented to match, and the maintainer's line with the
#            heading's date at midnight UTC; entries of one day follow it a
#            second apart, oldest first, since Debian wants each entry later
#            than the one before.
#   rpm      an .rpm's %changelog: each entry's line
#            "* Thu Dec 24 2026 WHO - VERSION-RELEASE", then its "- " items,
#            continuation lines indented by two spaces, and a "%" written
#            as "%%", which rpm would otherwise take for a macro.
#
# It reads nothing but the file, and takes every date in UTC, so that a tree
# without git, or a maker in another time zone, writes the same bytes.

if(NOT FORMAT MATCHES "^(debian|rpm)$")
  message(FATAL_ERROR "changelog.cmake: FORMAT must be debian or rpm, not \"${FORMAT}\"")
endif()

# Days from 1970-01-01 to the date (the proleptic Gregorian calendar).
function(days_since_1970 result year month day)
  foreach(part IN ITEMS year month day)
    string(REGEX REPLACE "^0+([0-9])" "\\1" ${part} "${${part}}")
  endforeach()
  if(month LESS_EQUAL 2)
    math(EXPR year "${year} - 1")
    math(EXPR month "${month} + 9")
  else()
    math(EXPR month "${month} - 3")
  endif()
  math(EXPR era "${year} / 400")
  math(EXPR year_of_era "${year} - ${era} * 400")
  math(EXPR day_of_year "(153 * ${month} + 2) / 5 + ${day} - 1")
  math(EXPR day_of_era "${year_of_era} * 365 + ${year_of_era} / 4 - ${year_of_era} / 100 + ${day_of_year}")
  math(EXPR days "${era} * 146097 + ${day_of_era} - 719468")
  set(${result} ${days} PARENT_SCOPE)
endfunction()

# A time in seconds since 1970 written in the form, in UTC, whatever the
# maker's time zone. CMake writes the names of days and months in English
# whatever the locale.
function(utc_time result seconds form)
  set(ENV{SOURCE_DATE_EPOCH} "${seconds}")
  string(TIMESTAMP written "${form}" UTC)
  set(${result} "${written}" PARENT_SCOPE)
endfunction()

set(heading "^## ([^ ]+) \\(([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])\\)$")
file(STRINGS "${INPUT}" lines)

# Each entry's time, from the oldest on.
set(dates "")
foreach(line IN LISTS lines)
  if(line MATCHES "^## ")
    if(NOT line MATCHES "${heading}")
      message(FATAL_ERROR "${INPUT}: a heading that is not \"## VERSION (YYYY-MM-DD)\": ${line}")
    endif()
    list(PREPEND dates "${CMAKE_MATCH_2}-${CMAKE_MATCH_3}-${CMAKE_MATCH_4}")
  endif()
endforeach()
set(previous_date "")
set(times "")
foreach(date IN LISTS dates)
  if(date STREQUAL previous_date)
    math(EXPR seconds "${seconds} + 1")
  else()
    string(REPLACE "-" ";" parts "${date}")
    days_since_1970(days ${parts})
    math(EXPR seconds "${days} * 86400")
  endif()
  list(PREPEND times ${seconds})
  set(previous_date "${date}")
endforeach()

if(FORMAT STREQUAL "debian")
  set(item_start "  * ")
  set(item_rest "    ")
else()
  set(item_start "- ")
  set(item_rest "  ")
endif()
set(out "")
set(entry_end "")
set(in_entry OFF)
set(entry 0)
foreach(line IN LISTS lines)
  if(line MATCHES "${heading}")
    set(version "${CMAKE_MATCH_1}")
    string(APPEND out "${entry_end}")
    set(in_entry ON)
    list(GET times ${entry} seconds)
    math(EXPR entry "${entry} + 1")
    if(FORMAT STREQUAL "debian")
      utc_time(date ${seconds} "%a, %d %b %Y %H:%M:%S +0000")
      string(APPEND out "${PACKAGE} (${version}) unstable; urgency=medium\n\n")
      set(entry_end "\n -- ${MAINTAINER}  ${date}\n\n")
    else()
      utc_time(date ${seconds} "%a %b %d %Y")
      string(APPEND out "* ${date} ${MAINTAINER} - ${version}-${RELEASE}\n")
      set(entry_end "\n")
    endif()
  elseif(line MATCHES "^- (.*)")
    string(APPEND out "${item_start}${CMAKE_MATCH_1}\n")
  elseif(line MATCHES "^  +(.*)" AND in_entry)
    string(APPEND out "${item_rest}${CMAKE_MATCH_1}\n")
  endif()
endforeach()
string(APPEND out "${entry_end}")
string(REGEX REPLACE "\n+$" "\n" out "${out}")
if(FORMAT STREQUAL "rpm")
  string(REPLACE "%" "%%" out "${out}")
endif()
file(WRITE "${OUTPUT}" "${out}")
