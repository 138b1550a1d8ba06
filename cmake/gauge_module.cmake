# add_gauge_module(NAME [DELIVERABLE] [DESCRIPTION text] SOURCES... [RESOURCES rc] [LIBRARIES libs...])
# Builds one gauge module: a 32-bit DLL NAME.gau on Windows exporting only
# Linkage and ImportTable, a shared library NAME.so in the Linux build. Both
# land in GAUGE_MODULE_DIR. The bitmaps the resource script names are
# compiled into the DLL; the Linux build, which has no resources, puts them
# beside the module in a folder of its name. A DELIVERABLE module is
# installed, listed in gauge_modules.txt for the demo and, in a build with
# GAUGE_PUBLISH, copied after every build of it (or of its bitmaps) to
# where a developer's panel loads it: the Windows .gau into dist/ and
# examples/sim/Gauges/, the Linux .so with its bitmaps into
# examples/sim/Gauges/. Its DESCRIPTION goes into the Windows version
# resource with the project's version.
function(add_gauge_module name)
  cmake_parse_arguments(GM "DELIVERABLE" "RESOURCES;DESCRIPTION" "SOURCES;LIBRARIES" ${ARGN})
  add_library(${name} SHARED ${GM_SOURCES})
  target_link_libraries(${name} PRIVATE gauge_framework project_warnings ${GM_LIBRARIES})
  target_compile_options(${name} PRIVATE -fno-exceptions -fno-rtti)
  set_target_properties(${name} PROPERTIES
    PREFIX ""
    LIBRARY_OUTPUT_DIRECTORY ${GAUGE_MODULE_DIR}
    RUNTIME_OUTPUT_DIRECTORY ${GAUGE_MODULE_DIR})
  if(GM_RESOURCES)
    file(STRINGS ${GM_RESOURCES} bitmap_lines REGEX "BITMAP")
    set(bitmaps)
    foreach(line IN LISTS bitmap_lines)
      string(REGEX REPLACE ".*\"(.*)\".*" "\\1" file "${line}")
      list(APPEND bitmaps ${CMAKE_CURRENT_SOURCE_DIR}/${file})
    endforeach()
    set_property(TARGET ${name} PROPERTY GAUGE_BITMAPS ${bitmaps})
  endif()
  if(WIN32)
    target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/framework/module.def ${GM_RESOURCES})
    if(GM_DESCRIPTION)
      configure_file(${PROJECT_SOURCE_DIR}/cmake/module_version.rc.in ${CMAKE_CURRENT_BINARY_DIR}/${name}_version.rc @ONLY)
      target_sources(${name} PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/${name}_version.rc)
    endif()
    # Rebuild the resources whenever a bitmap changes.
    if(GM_RESOURCES)
      set_source_files_properties(${GM_RESOURCES} PROPERTIES OBJECT_DEPENDS "${bitmaps}")
    endif()
    set_target_properties(${name} PROPERTIES SUFFIX ".gau")
    # Nothing beyond what every Windows machine has: the C and C++ runtime
    # support is linked in.
    target_link_options(${name} PRIVATE -static -static-libgcc -static-libstdc++ -s)
    # The same bytes from every build of the same source: no time stamp,
    # no build folder in the file. A module is loaded into a windowed
    # program: the GUI subsystem, version 4.0.
    target_link_options(${name} PRIVATE -Wl,--no-insert-timestamp -Wl,--subsystem,windows:4.0)
    target_compile_options(${name} PRIVATE -ffile-prefix-map=${PROJECT_SOURCE_DIR}=. -ffile-prefix-map=${CMAKE_BINARY_DIR}=.)
    # Nothing unwinds through a module: no unwind tables.
    target_compile_options(${name} PRIVATE -fno-asynchronous-unwind-tables)
  else()
    # The stand-in library lies beside the module, and only there is it
    # looked for: no build paths, no empty entry (the current folder).
    set_target_properties(${name} PROPERTIES SUFFIX ".so"
      CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON
      BUILD_WITH_INSTALL_RPATH ON INSTALL_RPATH "$ORIGIN")
    # A module resolves everything when it is linked, but under clang's
    # sanitizers, whose runtime the fuzzing program carries.
    if(NOT GAUGE_FUZZ)
      target_link_options(${name} PRIVATE -Wl,--no-undefined)
    endif()
    if(GM_RESOURCES)
      set(stamp ${CMAKE_CURRENT_BINARY_DIR}/${name}_bitmaps.stamp)
      set(publish_bitmaps)
      if(GM_DELIVERABLE AND GAUGE_PUBLISH)
        list(JOIN bitmaps "|" bitmap_files)
        set(publish_bitmaps COMMAND ${CMAKE_COMMAND} -DFILES=${bitmap_files}
          -DDESTINATION=${GAUGE_SIM_GAUGES_DIR}/${name} -DPRUNE=ON -P ${PROJECT_SOURCE_DIR}/cmake/publish.cmake)
      endif()
      add_custom_command(OUTPUT ${stamp}
        COMMAND ${CMAKE_COMMAND} -E rm -rf ${GAUGE_MODULE_DIR}/${name}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${GAUGE_MODULE_DIR}/${name}
        COMMAND ${CMAKE_COMMAND} -E copy ${bitmaps} ${GAUGE_MODULE_DIR}/${name}/
        ${publish_bitmaps}
        COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
        DEPENDS ${bitmaps} ${GM_RESOURCES}
        VERBATIM)
      add_custom_target(${name}_bitmaps DEPENDS ${stamp})
      add_dependencies(${name} ${name}_bitmaps)
    endif()
  endif()
  set_property(GLOBAL APPEND PROPERTY GAUGE_MODULES ${name})
  if(GM_DELIVERABLE AND GAUGE_PUBLISH)
    set(destinations ${GAUGE_SIM_GAUGES_DIR})
    if(WIN32)
      list(APPEND destinations ${GAUGE_DIST_DIR})
    endif()
    set(publish_module)
    foreach(destination IN LISTS destinations)
      list(APPEND publish_module COMMAND ${CMAKE_COMMAND} -DFILES=$<TARGET_FILE:${name}>
        -DDESTINATION=${destination} -P ${PROJECT_SOURCE_DIR}/cmake/publish.cmake)
    endforeach()
    # Right after the module is linked (also when only it is built), and
    # again in every whole build, which also renews a copy that was changed
    # or removed by hand. Unchanged copies are left alone.
    add_custom_command(TARGET ${name} POST_BUILD ${publish_module} VERBATIM)
    add_custom_target(${name}_published ALL ${publish_module} ${publish_bitmaps} VERBATIM)
    add_dependencies(${name}_published ${name})
  endif()
  if(GM_DELIVERABLE)
    install(TARGETS ${name} RUNTIME DESTINATION . LIBRARY DESTINATION .)
    set_property(GLOBAL APPEND PROPERTY GAUGE_DELIVERABLES ${name})
  endif()
endfunction()
