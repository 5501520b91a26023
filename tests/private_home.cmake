# The tests' private home and XDG folders: `cmake -DROOT=DIR -DMODE=setup -P`
# makes them anew and empty; MODE=check fails when anything but a cache was
# left in them (a settings file, a history, a state file).
foreach(folder home config data state cache)
  list(APPEND folders ${ROOT}/${folder})
endforeach()

if(MODE STREQUAL "setup")
  file(REMOVE_RECURSE ${ROOT})
  file(MAKE_DIRECTORY ${folders})
elseif(MODE STREQUAL "check")
  set(left "")
  foreach(folder home config data state)
    file(GLOB_RECURSE found LIST_DIRECTORIES true ${ROOT}/${folder}/*)
    list(APPEND left ${found})
  endforeach()
  if(left)
    list(JOIN left "\n  " shown)
    message(FATAL_ERROR "The tests left files in the private home and XDG folders:\n  ${shown}")
  endif()
  message(STATUS "The private home and XDG config, data and state folders are empty")
else()
  message(FATAL_ERROR "MODE must be setup or check")
endif()
