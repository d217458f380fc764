# Fails when a file outside driver/ includes a header of driver/: the
# program's entry, command line and dialogue stand at the top of the include
# graph, and nothing builds on them (the driver's own tests excepted).
# Run as: cmake -DROOT=<source dir> -P scripts/check_layers.cmake
file(GLOB_RECURSE sources RELATIVE ${ROOT}
  ${ROOT}/*.h ${ROOT}/*.cpp ${ROOT}/*.hpp)
set(bad "")
foreach(f ${sources})
  if(f MATCHES "^(build[^/]*|driver|\\.git)/" OR f MATCHES "^tests/test_driver[^/]*\\.cpp$")
    continue()
  endif()
  file(STRINGS ${ROOT}/${f} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"driver/")
  if(lines)
    list(APPEND bad "${f}: ${lines}")
  endif()
endforeach()
if(bad)
  list(JOIN bad "\n  " text)
  message(FATAL_ERROR "files outside driver/ include driver/:\n  ${text}")
endif()
