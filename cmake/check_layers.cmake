# Fails when a file of engine/ or viewer/ includes a Qt header or one of
# ui/: the engine and the pager stay free of the toolkit and of the window.
#
#   cmake -DSOURCE_DIR=<project folder> -P cmake/check_layers.cmake
if(NOT SOURCE_DIR)
  message(FATAL_ERROR "SOURCE_DIR is not set")
endif()

file(GLOB_RECURSE sources
  ${SOURCE_DIR}/engine/*.h ${SOURCE_DIR}/engine/*.hpp ${SOURCE_DIR}/engine/*.cpp ${SOURCE_DIR}/engine/*.inc
  ${SOURCE_DIR}/viewer/*.h ${SOURCE_DIR}/viewer/*.hpp ${SOURCE_DIR}/viewer/*.cpp ${SOURCE_DIR}/viewer/*.inc)

set(violations "")
foreach(source IN LISTS sources)
  file(STRINGS ${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[<\"]([^>\"]*)[>\"].*$" "\\1" header "${line}")
    # Qt's headers: <QWidget>, <QtCore/QString>, <qglobal.h>...; the window's: "ui/...".
    if(header MATCHES "^Q" OR header MATCHES "^q[a-z0-9_]*\\.h$" OR header MATCHES "^ui/")
      file(RELATIVE_PATH shown ${SOURCE_DIR} ${source})
      list(APPEND violations "${shown}: #include ${header}")
    endif()
  endforeach()
endforeach()

if(violations)
  list(JOIN violations "\n  " shown)
  message(FATAL_ERROR "engine/ and viewer/ must not use Qt or the window (ui/):\n  ${shown}")
endif()
