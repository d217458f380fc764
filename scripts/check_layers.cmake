# The include layering of the program's folders. Each folder stands on a
# floor and includes only its own headers and those of lower floors; no
# include runs back up, so no two folders (and no two libraries) depend on
# each other. Fails, naming the file and its include, when one does.
#
#   floor 0  engine/ (the base: the stop, the working folder's lock, the
#            deck read from a stream, observer lists) and rivnet/ (the
#            public headers)
#   floor 1  records/     units, compiled layouts, fields, card times, time series
#   floor 2  state/       the run's tables
#   floor 3  run/         the run object, its messages, refusals and stops
#   floor 4  network/     the network's cards
#            structures/  the hydraulic structures of a link (weirs, gates)
#   floor 5  model/       the model description
#   floor 6  boundary/ quality/ restart/
#   floor 7  hydraulics/  set-up, cycle loop, step, the continuity account
#            balance/     the continuity balance drawn from the account, NAME.BAL
#   floor 8  api/         the engine's API
#   floor 9  results/     the recorder and its files
#            check/       the deck check
#   floor 10 report/      the run report page
#            transport/   the water-quality run on the summary's hydraulics
#   floor 11 frontend/    the outputs a front end attaches, the batch run
#   floor 12 driver/      the program's entry, command line and dialogue
#
# Folders outside this list (tools/, python/, bench/, tests/, examples/)
# stand above all of them; nothing outside driver/ includes driver/ (the
# driver's own tests excepted).
#
# Run as: cmake -DROOT=<source dir> -P scripts/check_layers.cmake
set(floor_engine 0)
set(floor_rivnet 0)
set(floor_records 1)
set(floor_state 2)
set(floor_run 3)
set(floor_network 4)
set(floor_structures 4)
set(floor_model 5)
set(floor_boundary 6)
set(floor_quality 6)
set(floor_restart 6)
set(floor_hydraulics 7)
set(floor_balance 7)
set(floor_api 8)
set(floor_check 9)
set(floor_results 9)
set(floor_report 10)
set(floor_transport 10)
set(floor_frontend 11)
set(floor_driver 12)

file(GLOB_RECURSE sources RELATIVE ${ROOT}
  ${ROOT}/*.h ${ROOT}/*.cpp ${ROOT}/*.hpp ${ROOT}/*.cpp.in)
set(bad "")
foreach(f ${sources})
  if(f MATCHES "^(build[^/]*|\\.git)/")
    continue()
  endif()
  # The folder of the file (include/rivnet/ is rivnet/).
  string(REGEX REPLACE "^include/" "" inner "${f}")
  string(REGEX MATCH "^[^/]+" folder "${inner}")
  file(STRINGS ${ROOT}/${f} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"[a-z_]+/")
  foreach(line ${lines})
    string(REGEX MATCH "\"[a-z_]+/" target "${line}")
    string(REGEX REPLACE "[\"/]" "" target "${target}")
    if(target STREQUAL "driver" AND NOT folder STREQUAL "driver" AND NOT f MATCHES "^tests/test_driver[^/]*\\.cpp$")
      list(APPEND bad "${f}: ${line} (nothing outside driver/ includes driver/)")
      continue()
    endif()
    if(NOT DEFINED floor_${folder} OR NOT DEFINED floor_${target} OR target STREQUAL folder)
      continue()
    endif()
    if(NOT floor_${target} LESS floor_${folder})
      list(APPEND bad "${f}: ${line} (${folder}/ is on floor ${floor_${folder}}, ${target}/ on floor ${floor_${target}})")
    endif()
  endforeach()
endforeach()
if(bad)
  list(JOIN bad "\n  " text)
  message(FATAL_ERROR "includes that run back up a floor:\n  ${text}")
endif()
