# The core folders use neither Qt nor the windows, and each reaches only the
# folders below it: their includes are checked on every build that compiles
# them (cmake/check_layers.cmake), and at configure time none of their
# libraries may link Qt or a window, nor a library above its own.
set(tovik_core_libraries tovik_engine tovik_viewer tovik_gb tovik_hints tovik_analysis tovik_source)
file(GLOB_RECURSE tovik_layer_sources CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/engine/* ${PROJECT_SOURCE_DIR}/viewer/* ${PROJECT_SOURCE_DIR}/gb/*
  ${PROJECT_SOURCE_DIR}/hints/* ${PROJECT_SOURCE_DIR}/analysis/* ${PROJECT_SOURCE_DIR}/source/*
  ${PROJECT_SOURCE_DIR}/emulator/* ${PROJECT_SOURCE_DIR}/explorer/model/*)
set(tovik_layer_stamp ${PROJECT_BINARY_DIR}/layer_check.stamp)
add_custom_command(OUTPUT ${tovik_layer_stamp}
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -P ${PROJECT_SOURCE_DIR}/cmake/check_layers.cmake
  COMMAND ${CMAKE_COMMAND} -E touch ${tovik_layer_stamp}
  DEPENDS ${tovik_layer_sources} ${PROJECT_SOURCE_DIR}/cmake/check_layers.cmake
  COMMENT "Checking the includes of the core folders"
  VERBATIM)
add_custom_target(tovik_layer_check ALL DEPENDS ${tovik_layer_stamp})
foreach(library IN LISTS tovik_core_libraries)
  add_dependencies(${library} tovik_layer_check)
endforeach()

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

# tovik_forbid_links(target regex why): fails when target links a library matching regex.
function(tovik_forbid_links target regex why)
  tovik_linked_libraries(${target} links)
  foreach(link IN LISTS links)
    if(link MATCHES "${regex}")
      message(FATAL_ERROR "${target} must not link ${link}: ${why}")
    endif()
  endforeach()
endfunction()

function(tovik_check_layer_links)
  foreach(target IN LISTS tovik_core_libraries)
    tovik_forbid_links(${target} "^Qt[0-9]*::|^Qt[0-9]*[A-Z]|^tovik_ui$|^tovik_explorer"
                       "the core folders stay free of Qt and the windows")
  endforeach()
  tovik_forbid_links(tovik_engine "^tovik_(viewer|gb|hints|analysis|source)$" "the engine stands below the rest")
  tovik_forbid_links(tovik_gb "^tovik_(viewer|hints|analysis|source)$" "machine facts stand below the rest")
  tovik_forbid_links(tovik_hints "^tovik_(analysis|source)$" "the hints' readers know nothing of the analysis")
  tovik_forbid_links(tovik_analysis "^tovik_source$" "the analysis knows nothing of the source writer")
endfunction()
# After every folder has added its links.
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL tovik_check_layer_links)
