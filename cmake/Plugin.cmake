# The plug-in class, compiled once (tovrane_plugin) for the bundle, the tests and the
# benchmarks, and the VST 3 bundle: Tovrane.vst3/Contents/x86_64-linux/Tovrane.so, exporting
# only the module's entry points, with the editor's images and font in Contents/Resources.

set(TOVRANE_BUNDLE_DIR ${CMAKE_BINARY_DIR}/Tovrane.vst3 CACHE INTERNAL "")

if(EXISTS ${CMAKE_SOURCE_DIR}/Tovrane.cpp AND TARGET iplug AND TARGET igraphics AND TARGET tovrane_engine)
  # Everything linked into the bundle keeps its symbols to itself.
  set_target_properties(tovrane_engine PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)

  # The slot definitions and the editor's control table and layout, which the editor
  # framework's tests lay out from too.
  add_library(tovrane_definitions STATIC ${CMAKE_SOURCE_DIR}/TovraneParams.cpp
                                         ${CMAKE_SOURCE_DIR}/TovraneEditor.cpp)
  target_include_directories(tovrane_definitions PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(tovrane_definitions PUBLIC iplug igraphics)
  set_target_properties(tovrane_definitions PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)

  add_library(tovrane_plugin OBJECT ${CMAKE_SOURCE_DIR}/Tovrane.cpp)
  target_include_directories(tovrane_plugin PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(tovrane_plugin PUBLIC tovrane_definitions iplug igraphics tovrane_engine)
  set_target_properties(tovrane_plugin PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)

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
  # Once loaded, the module stays: the editor's libraries (cairo with pixman, FreeType,
  # Xlib) keep process-wide state made at load time, and the font the editor hands to cairo
  # lives in cairo's caches for the whole process.
  target_link_options(tovrane_vst3 PRIVATE
    -Wl,--as-needed
    -Wl,-z,nodelete
    -Wl,--version-script=${TOVRANE_IPLUG_EXPORTS_MAP}
  )
  # Every symbol is resolved inside the bundle, except in clang's sanitizer and fuzzing
  # builds: there the sanitizer runtime and the coverage hooks live in the host program.
  if(NOT (TOVRANE_FUZZ OR (TOVRANE_SANITIZE AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")))
    target_link_options(tovrane_vst3 PRIVATE -Wl,--no-undefined -Wl,-z,defs)
  endif()

  # The editor's resources: the committed artwork, and Debian's Roboto (fonts-roboto-unhinted)
  # with its licence, which is copied from the system, never committed.
  set(TOVRANE_FONT /usr/share/fonts/truetype/roboto/unhinted/RobotoTTF/Roboto-Regular.ttf
      CACHE FILEPATH "Roboto-Regular.ttf for the editor's value bubble")
  set(TOVRANE_FONT_LICENCE /usr/share/doc/fonts-roboto-unhinted/copyright
      CACHE FILEPATH "The licence of TOVRANE_FONT, copied beside it")
  set(resources_dir ${TOVRANE_BUNDLE_DIR}/Contents/Resources)
  file(GLOB artwork CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/resources/*.png)
  set(resource_sources ${artwork})
  set(resource_outputs)
  foreach(image ${artwork})
    get_filename_component(name ${image} NAME)
    list(APPEND resource_outputs ${resources_dir}/${name})
  endforeach()
  if(EXISTS ${TOVRANE_FONT} AND EXISTS ${TOVRANE_FONT_LICENCE})
    list(APPEND resource_sources ${TOVRANE_FONT} ${TOVRANE_FONT_LICENCE})
    list(APPEND resource_outputs ${resources_dir}/Roboto-Regular.ttf ${resources_dir}/Roboto-LICENSE.txt)
    set(copy_font
      COMMAND ${CMAKE_COMMAND} -E copy ${TOVRANE_FONT} ${resources_dir}/Roboto-Regular.ttf
      COMMAND ${CMAKE_COMMAND} -E copy ${TOVRANE_FONT_LICENCE} ${resources_dir}/Roboto-LICENSE.txt)
  else()
    message(WARNING "No Roboto-Regular.ttf at ${TOVRANE_FONT} (Debian: fonts-roboto-unhinted): "
                    "the bundle's editor shows its value bubble without text")
    set(copy_font)
  endif()
  add_custom_command(OUTPUT ${resource_outputs}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${resources_dir}
    COMMAND ${CMAKE_COMMAND} -E copy ${artwork} ${resources_dir}
    ${copy_font}
    DEPENDS ${resource_sources}
    COMMENT "Copying the editor's images and font into Tovrane.vst3/Contents/Resources"
    VERBATIM
  )
  add_custom_target(tovrane_resources DEPENDS ${resource_outputs})
  add_dependencies(tovrane_vst3 tovrane_resources)

  # Contents/Resources/moduleinfo.json, from what the freshly linked bundle's factory reports,
  # so that it always says what the module says.
  if(TARGET tovrane-moduleinfo)
    add_dependencies(tovrane_vst3 tovrane-moduleinfo)
    add_custom_command(TARGET tovrane_vst3 POST_BUILD
      COMMAND $<TARGET_FILE:tovrane-moduleinfo> ${TOVRANE_BUNDLE_DIR} ${resources_dir}/moduleinfo.json
      COMMENT "Writing Tovrane.vst3/Contents/Resources/moduleinfo.json"
      VERBATIM
    )
  endif()

  # Packagers: `cmake --install` puts the bundle into <prefix>/lib/vst3, under DESTDIR.
  install(DIRECTORY ${TOVRANE_BUNDLE_DIR} DESTINATION lib/vst3 USE_SOURCE_PERMISSIONS)
  # A user: the `install-vst3` target copies it into ~/.vst3 of whoever builds the target, and
  # the factory presets into ~/.vst3/presets/Quillhaven/Tovrane.
  add_custom_target(install-vst3
    COMMAND ${CMAKE_COMMAND} -DBUNDLE=${TOVRANE_BUNDLE_DIR} -DPRESETS=${TOVRANE_PRESETS_DIR}
            -P ${CMAKE_SOURCE_DIR}/cmake/InstallUserBundle.cmake
    DEPENDS tovrane_vst3 tovrane_preset_files
    VERBATIM
  )
endif()
