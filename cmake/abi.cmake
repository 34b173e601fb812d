# `cmake --build <dir> --target abi-baseline` writes the ABI of the library
# just built to abi/qeutil-<processor>.abi, the baseline that the abi_baseline
# test compares every later build with. Run it only when releasing, from a
# plain build with debug information, and commit the file with the release.
find_program(QEUTIL_ABIDW abidw)
if(QEUTIL_ABIDW AND NOT QEUTIL_SANITIZE)
  add_custom_target(abi-baseline
    COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/abi_baseline.sh write $<TARGET_FILE:qeutil>
    DEPENDS qeutil
    COMMENT "Writing the ABI baseline from $<TARGET_FILE_NAME:qeutil>"
    VERBATIM)
endif()
