# Compiles each C++ header of the interface alone, included twice, in a
# translation unit of its own, with one compiler, one language standard and
# one set of flags, under the warnings that users may turn on; fails on the
# first header that does not compile cleanly.
#
# usage: cmake -DCOMPILER=<c++ compiler> -DSTANDARD=<20|23> -DFLAGS=<;-list>
#              -DINCLUDE_DIR=<include> -DWORK_DIR=<scratch folder> -P cxx_headers_alone.cmake
set(warnings -Wall -Wextra -Wpedantic -Wconversion -Wsign-conversion -Wold-style-cast -Werror)
file(GLOB headers ${INCLUDE_DIR}/qeutil/*.hpp)
if(NOT headers)
  message(FATAL_ERROR "no C++ headers in ${INCLUDE_DIR}/qeutil")
endif()
file(MAKE_DIRECTORY ${WORK_DIR})

# Compilers that predate the name of C++23 know it as c++2b.
set(standard -std=c++${STANDARD})
if(STANDARD STREQUAL "23")
  file(WRITE ${WORK_DIR}/probe.cpp "int main() { return 0; }\n")
  execute_process(COMMAND ${COMPILER} -std=c++23 -fsyntax-only ${WORK_DIR}/probe.cpp
                  RESULT_VARIABLE probe OUTPUT_QUIET ERROR_QUIET)
  if(NOT probe EQUAL 0)
    set(standard -std=c++2b)
  endif()
endif()

set(failed "")
foreach(header IN LISTS headers)
  get_filename_component(name ${header} NAME)
  get_filename_component(stem ${header} NAME_WE)
  set(unit ${WORK_DIR}/${stem}.cpp)
  file(WRITE ${unit} "#include \"qeutil/${name}\"\n#include \"qeutil/${name}\"\n\nint ${stem}_header_alone;\n")
  execute_process(COMMAND ${COMPILER} ${standard} ${FLAGS} ${warnings} -fsyntax-only -I ${INCLUDE_DIR} ${unit}
                  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT result EQUAL 0)
    message("${name}:\n${output}")
    list(APPEND failed ${name})
  endif()
endforeach()
list(LENGTH headers count)
if(failed)
  list(JOIN failed ", " failed)
  message(FATAL_ERROR "with ${COMPILER} ${standard} ${FLAGS}: ${failed} do not compile alone")
endif()
message(STATUS "${count} headers compile alone with ${COMPILER} ${standard} ${FLAGS}")
