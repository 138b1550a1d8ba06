# cmake -DFILES="a|b" -DDESTINATION=folder [-DPRUNE=ON] -P publish.cmake
# Copies each file into the destination folder when its bytes differ, by
# way of a temporary name and a rename, so that a program watching the
# folder (the viewer) never sees half a file. With PRUNE, the destination's
# .bmp files that are not among FILES go: a bitmap taken out of a module is
# no longer picked up with it.
cmake_minimum_required(VERSION 3.21)
string(REPLACE "|" ";" FILES "${FILES}")
set(destination ${DESTINATION})
file(MAKE_DIRECTORY ${destination})
set(names)
foreach(source IN LISTS FILES)
  get_filename_component(name ${source} NAME)
  list(APPEND names ${name})
  set(target ${destination}/${name})
  if(EXISTS ${target})
    file(SHA256 ${source} new_sum)
    file(SHA256 ${target} old_sum)
    if(new_sum STREQUAL old_sum)
      continue()
    endif()
  endif()
  file(COPY_FILE ${source} ${target}.publishing)
  file(RENAME ${target}.publishing ${target})
endforeach()
if(PRUNE)
  file(GLOB present RELATIVE ${destination} ${destination}/*.bmp)
  foreach(name IN LISTS present)
    if(NOT name IN_LIST names)
      file(REMOVE ${destination}/${name})
    endif()
  endforeach()
endif()
