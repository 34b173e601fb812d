# Fails when a public header has no @file block. Doxygen leaves the members of
# such a header out of the reference without a word, documented or not, so the
# undocumented-member warnings would never see them either.
#
# usage: cmake -DHEADERS_DIR=<include/qeutil> -P check_file_blocks.cmake
file(GLOB headers ${HEADERS_DIR}/*.h ${HEADERS_DIR}/*.hpp)
set(missing "")
foreach(header IN LISTS headers)
  file(STRINGS ${header} file_blocks REGEX "[@\\\\]file( |$)")
  if(NOT file_blocks)
    get_filename_component(name ${header} NAME)
    list(APPEND missing ${name})
  endif()
endforeach()
if(missing)
  list(JOIN missing ", " missing)
  message(FATAL_ERROR "public headers without an @file block, left out of the reference: ${missing}")
endif()
