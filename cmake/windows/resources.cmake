# What the Windows program carries beside its code: version information for
# its Properties dialog and an application manifest, both as resources, and
# the flag that gives a 32-bit process 4 GB of address space on 64-bit
# Windows instead of 2 GB (a 64-bit program has it from the linker).

enable_language(RC)

# The licence's name is LICENSE's first line; the copyright, the line that
# starts with it; its holders, the rest of that line after the year.
file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE REMOVE_ELEMENTS_LICENCE LIMIT_COUNT 1)
file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE REMOVE_ELEMENTS_COPYRIGHT REGEX "^Copyright " LIMIT_COUNT 1)
string(REGEX REPLACE "^Copyright \\(c\\) [0-9, -]+ " "" REMOVE_ELEMENTS_AUTHORS "${REMOVE_ELEMENTS_COPYRIGHT}")
set(REMOVE_ELEMENTS_MANIFEST ${CMAKE_CURRENT_LIST_DIR}/remove-elements.exe.manifest)

configure_file(${CMAKE_CURRENT_LIST_DIR}/remove-elements.rc.in ${PROJECT_BINARY_DIR}/remove-elements.rc @ONLY)
target_sources(remove-elements PRIVATE ${PROJECT_BINARY_DIR}/remove-elements.rc)
set_source_files_properties(${PROJECT_BINARY_DIR}/remove-elements.rc PROPERTIES OBJECT_DEPENDS ${REMOVE_ELEMENTS_MANIFEST})

if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  target_link_options(remove-elements PRIVATE -Wl,--large-address-aware)
endif()
