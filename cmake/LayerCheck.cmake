# engine/, viewer/ and exporter/ use neither Qt nor the window, and engine/
# uses neither of the other two: their includes are checked on every build
# that compiles them (cmake/check_layers.cmake), and at configure time none
# of the three libraries may link Qt or tovik_ui, nor the engine the others.
file(GLOB_RECURSE tovik_layer_sources CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/engine/* ${PROJECT_SOURCE_DIR}/viewer/* ${PROJECT_SOURCE_DIR}/exporter/*)
set(tovik_layer_stamp ${PROJECT_BINARY_DIR}/layer_check.stamp)
add_custom_command(OUTPUT ${tovik_layer_stamp}
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -P ${PROJECT_SOURCE_DIR}/cmake/check_layers.cmake
  COMMAND ${CMAKE_COMMAND} -E touch ${tovik_layer_stamp}
  DEPENDS ${tovik_layer_sources} ${PROJECT_SOURCE_DIR}/cmake/check_layers.cmake
  COMMENT "Checking the includes of engine/, viewer/ and exporter/"
  VERBATIM)
add_custom_target(tovik_layer_check ALL DEPENDS ${tovik_layer_stamp})
add_dependencies(tovik_engine tovik_layer_check)
add_dependencies(tovik_viewer tovik_layer_check)
add_dependencies(tovik_exporter tovik_layer_check)

# The libraries each target links, directly or through others.
function(tovik_linked_libraries target out)
  set(seen "")
  set(pending ${target})
  while(pending)
    list(POP_FRONT pending current)
    if(current IN_LIST seen OR NOT TARGET ${current})
      list(APPEND seen ${current})
      continue()
    endif()
    list(APPEND seen ${current})
    get_target_property(links ${current} LINK_LIBRARIES)
    get_target_property(interface ${current} INTERFACE_LINK_LIBRARIES)
    foreach(link IN LISTS links interface)
      if(link AND NOT link MATCHES "NOTFOUND$")
        list(APPEND pending ${link})
      endif()
    endforeach()
  endwhile()
  list(REMOVE_ITEM seen ${target})
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

function(tovik_check_layer_links)
  foreach(target tovik_engine tovik_viewer tovik_exporter)
    tovik_linked_libraries(${target} links)
    foreach(link IN LISTS links)
      if(link MATCHES "^Qt[0-9]*::|^Qt[0-9]*[A-Z]|^tovik_ui$")
        message(FATAL_ERROR "${target} must not link ${link}: engine/, viewer/ and exporter/ stay free of Qt and the window")
      endif()
    endforeach()
  endforeach()
  tovik_linked_libraries(tovik_engine links)
  foreach(link IN LISTS links)
    if(link MATCHES "^tovik_(viewer|exporter)$")
      message(FATAL_ERROR "tovik_engine must not link ${link}: the engine stands below the viewer and the exporter")
    endif()
  endforeach()
endfunction()
# After every folder has added its links.
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL tovik_check_layer_links)
