# The layer check must catch a wrong include: a copy of the core folders gets
# one planted per case, and the check must fail naming it.
#   cmake -DSOURCE_DIR=<project> -DWORK_DIR=<scratch folder> -P tests/layers_planted.cmake
set(cases
  "analysis/trace/tracer.cpp|source/asm_syntax.h"
  "analysis/graphics/tile_copies.cpp|analysis/trace/tracer.h"
  "analysis/cpu/register_model.cpp|analysis/trace/path_state.h"
  "source/bank_text.cpp|analysis/trace/tracer.h"
  "hints/symbol_file.cpp|analysis/map/rom_map.h"
  "gb/rom_place.h|QString"
  "engine/decoder.cpp|gb/rom_place.h"
  "emulator/game_run.cpp|source/asm_export.h")
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 file)
  list(GET fields 1 header)
  file(REMOVE_RECURSE ${WORK_DIR})
  foreach(folder engine viewer gb hints analysis source emulator)
    file(COPY ${SOURCE_DIR}/${folder} DESTINATION ${WORK_DIR})
  endforeach()
  file(APPEND ${WORK_DIR}/${file} "\n#include \"${header}\"\n")
  execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${WORK_DIR} -P ${SOURCE_DIR}/cmake/check_layers.cmake
                  RESULT_VARIABLE status ERROR_VARIABLE said)
  if(status EQUAL 0 OR NOT said MATCHES "${file}: #include ${header}")
    message(FATAL_ERROR "the layer check let ${file} include ${header}")
  endif()
endforeach()
file(REMOVE_RECURSE ${WORK_DIR})
