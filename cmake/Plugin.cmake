# The plug-in class, compiled once (tovrane_plugin) for the bundle, the tests and the
# benchmarks, and the VST 3 bundle: Tovrane.vst3/Contents/x86_64-linux/Tovrane.so, exporting
# only the module's entry points.

set(TOVRANE_BUNDLE_DIR ${CMAKE_BINARY_DIR}/Tovrane.vst3 CACHE INTERNAL "")

if(EXISTS ${CMAKE_SOURCE_DIR}/Tovrane.cpp AND TARGET iplug AND TARGET tovrane_engine)
  # Everything linked into the bundle keeps its symbols to itself.
  set_target_properties(tovrane_engine PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)

  add_library(tovrane_plugin OBJECT ${CMAKE_SOURCE_DIR}/Tovrane.cpp)
  target_include_directories(tovrane_plugin PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(tovrane_plugin PUBLIC iplug tovrane_engine)
  set_target_properties(tovrane_plugin PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  if(TARGET igraphics)
    target_link_libraries(tovrane_plugin PUBLIC igraphics)
  endif()

  add_library(tovrane_vst3 MODULE ${TOVRANE_IPLUG_MODULE_SOURCE})
  target_link_libraries(tovrane_vst3 PRIVATE tovrane_plugin)

  set_target_properties(tovrane_vst3 PROPERTIES
    OUTPUT_NAME Tovrane
    PREFIX ""
    SUFFIX ".so"
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    LIBRARY_OUTPUT_DIRECTORY ${TOVRANE_BUNDLE_DIR}/Contents/x86_64-linux
    LINK_DEPENDS ${TOVRANE_IPLUG_EXPORTS_MAP}
  )
  # One output folder for every configuration of multi-config generators.
  foreach(config ${CMAKE_CONFIGURATION_TYPES})
    string(TOUPPER ${config} config)
    set_target_properties(tovrane_vst3 PROPERTIES
      LIBRARY_OUTPUT_DIRECTORY_${config} ${TOVRANE_BUNDLE_DIR}/Contents/x86_64-linux)
  endforeach()

  # Only the libraries the bundle really calls are loaded with it.
  target_link_options(tovrane_vst3 PRIVATE
    -Wl,--as-needed
    -Wl,--no-undefined
    -Wl,-z,defs
    -Wl,--version-script=${TOVRANE_IPLUG_EXPORTS_MAP}
  )

  add_custom_command(TARGET tovrane_vst3 POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E make_directory ${TOVRANE_BUNDLE_DIR}/Contents/Resources
    VERBATIM
  )

  # Packagers: `cmake --install` puts the bundle into <prefix>/lib/vst3, under DESTDIR.
  install(DIRECTORY ${TOVRANE_BUNDLE_DIR} DESTINATION lib/vst3 USE_SOURCE_PERMISSIONS)
  # A user: the `install-vst3` target copies it into ~/.vst3 of whoever builds the target.
  add_custom_target(install-vst3
    COMMAND ${CMAKE_COMMAND} -DBUNDLE=${TOVRANE_BUNDLE_DIR}
            -P ${CMAKE_SOURCE_DIR}/cmake/InstallUserBundle.cmake
    DEPENDS tovrane_vst3
    VERBATIM
  )
endif()
