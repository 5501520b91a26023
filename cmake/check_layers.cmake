# Fails when a file of a layer includes a header it must not: engine/,
# viewer/ and exporter/ stay free of the toolkit and of the window (no Qt
# header, none of ui/), and the engine, which the others build on, includes
# nothing of viewer/ or exporter/.
#
#   cmake -DSOURCE_DIR=<project folder> -P cmake/check_layers.cmake
if(NOT SOURCE_DIR)
  message(FATAL_ERROR "SOURCE_DIR is not set")
endif()

# Qt's headers: <QWidget>, <QtCore/QString>, <qglobal.h>...; the window's: "ui/...".
set(no_toolkit "^Q|^q[a-z0-9_]*\\.h$|^ui/")
set(engine_forbidden "${no_toolkit}|^viewer/|^exporter/")
set(viewer_forbidden "${no_toolkit}")
set(exporter_forbidden "${no_toolkit}")

set(violations "")
foreach(layer engine viewer exporter)
  file(GLOB_RECURSE sources
    ${SOURCE_DIR}/${layer}/*.h ${SOURCE_DIR}/${layer}/*.hpp ${SOURCE_DIR}/${layer}/*.cpp ${SOURCE_DIR}/${layer}/*.inc)
  foreach(source IN LISTS sources)
    file(STRINGS ${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[<\"]([^>\"]*)[>\"].*$" "\\1" header "${line}")
      if(header MATCHES "${${layer}_forbidden}")
        file(RELATIVE_PATH shown ${SOURCE_DIR} ${source})
        list(APPEND violations "${shown}: #include ${header}")
      endif()
    endforeach()
  endforeach()
endforeach()

if(violations)
  list(JOIN violations "\n  " shown)
  message(FATAL_ERROR "engine/, viewer/ and exporter/ must not use Qt or the window (ui/), "
                      "and engine/ must not use viewer/ or exporter/:\n  ${shown}")
endif()
