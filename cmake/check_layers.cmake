# Fails when a file of a layer includes a header it must not. The core
# folders stay free of the toolkit and of the windows (no Qt header, none of
# ui/ or explorer/), and each reaches only the folders below it:
#
#   engine/                      decoder and listing run: nothing else
#   viewer/                      the pager: the engine
#   gb/                          machine facts: the engine
#   hints/                       what the user hands in: gb/
#   analysis/map/                the map: gb/
#   analysis/cpu/                the SM83 along paths: the map
#   analysis/trace/, graphics/   the cpu, the map, hints/ (never each other)
#   analysis/                    AnalyzeRom: its own folders
#   source/                      the writer: the analysis only through its
#                                map and AnalyzeRom; hints/, gb/
#   emulator/                    mGBA's run: hints/, gb/
#   explorer/model/              the explorer without its window: source/,
#                                hints/, gb/, the analysis's map and AnalyzeRom
#
# Each folder may include its own files and the engine's; a folder not named
# here is not checked.
#
#   cmake -DSOURCE_DIR=<project folder> -P cmake/check_layers.cmake
cmake_minimum_required(VERSION 3.25)
if(NOT SOURCE_DIR)
  message(FATAL_ERROR "SOURCE_DIR is not set")
endif()

# The layers, innermost folders first, so a file goes to the deepest folder
# holding it; for each, the project headers it may include besides its own
# folder's and the engine's.
set(layers engine viewer gb hints analysis/map analysis/cpu analysis/trace analysis/graphics analysis source emulator explorer/model)
set(engine_may "")
set(viewer_may "")
set(gb_may "")
set(hints_may "^gb/")
set(analysis/map_may "^gb/")
set(analysis/cpu_may "^analysis/map/|^gb/")
set(analysis/trace_may "^analysis/cpu/|^analysis/map/|^hints/|^gb/")
set(analysis/graphics_may "^analysis/cpu/|^analysis/map/|^hints/|^gb/")
set(analysis_may "^analysis/|^hints/|^gb/")
set(source_may "^analysis/map/|^analysis/code_analysis\\.h$|^hints/|^gb/")
set(emulator_may "^hints/|^gb/")
set(explorer/model_may "^source/|^hints/|^gb/|^analysis/map/|^analysis/code_analysis\\.h$")

# The project's own folders: an include that starts with one of them is a
# project header and must be allowed.
set(project_folders "^(engine|viewer|gb|hints|analysis|source|emulator|tools|ui|explorer|tests|bench)/")
# Qt's headers: <QWidget>, <QtCore/QString>, <qglobal.h>...
set(toolkit "^Q|^q[a-z0-9_]*\\.h$")

set(violations "")
set(seen "")
foreach(layer IN LISTS layers)
  file(GLOB_RECURSE sources
    ${SOURCE_DIR}/${layer}/*.h ${SOURCE_DIR}/${layer}/*.hpp ${SOURCE_DIR}/${layer}/*.cpp ${SOURCE_DIR}/${layer}/*.inc)
  foreach(source IN LISTS sources)
    if(source IN_LIST seen)
      continue()  # already checked with a deeper folder
    endif()
    list(APPEND seen ${source})
    file(STRINGS ${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[<\"]([^>\"]*)[>\"].*$" "\\1" header "${line}")
      set(wrong FALSE)
      if(header MATCHES "${toolkit}")
        set(wrong TRUE)
      elseif(header MATCHES "${project_folders}")
        string(FIND "${header}" "${layer}/" own)
        if(NOT own EQUAL 0 AND NOT header MATCHES "^engine/")
          if(NOT ${layer}_may OR NOT header MATCHES "${${layer}_may}")
            set(wrong TRUE)
          endif()
        endif()
      endif()
      if(wrong)
        file(RELATIVE_PATH shown ${SOURCE_DIR} ${source})
        list(APPEND violations "${shown}: #include ${header}")
      endif()
    endforeach()
  endforeach()
endforeach()

if(violations)
  list(JOIN violations "\n  " shown)
  message(FATAL_ERROR "an include runs against the layers (see cmake/check_layers.cmake):\n  ${shown}")
endif()
