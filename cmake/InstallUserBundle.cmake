# Copies the bundle BUNDLE into the VST 3 folder of the user running this script, replacing
# an earlier copy whole, and the factory presets in the folder PRESETS (when given) into
# ~/.vst3/presets/Quillhaven/Tovrane, beside any presets the user saved there. Run with
# `cmake -DBUNDLE=... [-DPRESETS=...] -P`.
if(NOT BUNDLE OR NOT IS_DIRECTORY "${BUNDLE}")
  message(FATAL_ERROR "no bundle at '${BUNDLE}'")
endif()
if(NOT DEFINED ENV{HOME} OR "$ENV{HOME}" STREQUAL "")
  message(FATAL_ERROR "HOME is not set: no ~/.vst3 to install into")
endif()
get_filename_component(name "${BUNDLE}" NAME)
set(target "$ENV{HOME}/.vst3/${name}")
file(REMOVE_RECURSE "${target}")
file(MAKE_DIRECTORY "$ENV{HOME}/.vst3")
file(COPY "${BUNDLE}" DESTINATION "$ENV{HOME}/.vst3" USE_SOURCE_PERMISSIONS)
message(STATUS "Installed ${target}")

if(PRESETS)
  file(GLOB presets "${PRESETS}/*.vstpreset")
  if(NOT presets)
    message(FATAL_ERROR "no factory presets in '${PRESETS}'")
  endif()
  set(preset_folder "$ENV{HOME}/.vst3/presets/Quillhaven/Tovrane")
  file(MAKE_DIRECTORY "${preset_folder}")
  file(COPY ${presets} DESTINATION "${preset_folder}")
  list(LENGTH presets count)
  message(STATUS "Installed ${count} factory presets in ${preset_folder}")
endif()
