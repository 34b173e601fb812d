# Included by ctest before it runs anything of this directory, in a build whose
# programs run under Wine: makes Wine's prefix ready and starts a wineserver
# that stays for a while after its last program ends. Otherwise every test
# program would start a server of its own (half a second each), and the first
# ones would start the prefix's background processes, which would hold on to
# that test's output pipe until the server ends.
set(log ${QEUTIL_WINEPREFIX}.log)
# ctest runs this without CMAKE_COMMAND; env is the one the emulator uses too.
set(env env WINEPREFIX=${QEUTIL_WINEPREFIX} WINEDEBUG=-all)
# The server starts in the prefix's folder, which must be there already: else
# it fails, wineboot brings a server of its own that ends three seconds after
# the last program, and a test that starts while none runs also starts the
# background processes, which hold its output pipe until the whole run ends.
file(MAKE_DIRECTORY ${QEUTIL_WINEPREFIX})
# Output to a file, never to a pipe of ctest's: the server and the prefix's
# background processes outlive the commands that start them.
execute_process(COMMAND ${env} ${QEUTIL_WINESERVER} -p60 OUTPUT_FILE ${log} ERROR_FILE ${log}
                RESULT_VARIABLE started)
if(NOT started EQUAL 0)
  message(WARNING "the lasting wineserver did not start (${started}); see ${log}")
endif()
if(NOT EXISTS ${QEUTIL_WINEPREFIX}/system.reg)
  message(STATUS "Making Wine's prefix ${QEUTIL_WINEPREFIX}")
endif()
# Boots the prefix the first time and starts its background processes.
execute_process(COMMAND ${env} ${QEUTIL_WINE64} wineboot --init
                OUTPUT_FILE ${log}.boot ERROR_FILE ${log}.boot TIMEOUT 300 RESULT_VARIABLE booted)
if(NOT booted EQUAL 0)
  message(WARNING "wineboot failed (${booted}); see ${log}.boot")
endif()
