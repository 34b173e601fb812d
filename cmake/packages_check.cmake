# Read by cpack before it makes any package (CPACK_PROJECT_CONFIG_FILE): the
# programs that the Debian packages need and a minimal Debian lacks are looked
# for first, so that their absence is named. Without `file`, CPack's own
# message scrolls past and cpack ends with "Problem compressing the
# directory", which points the wrong way.
if(CPACK_GENERATOR STREQUAL "DEB")
  find_program(QEUTIL_CPACK_FILE_PROGRAM file)
  if(NOT QEUTIL_CPACK_FILE_PROGRAM)
    message(FATAL_ERROR
      "the Debian packages need the program 'file', which CPack uses to find the programs and "
      "libraries among the packaged files: install it (apt-get install file) and run cpack again")
  endif()
endif()
