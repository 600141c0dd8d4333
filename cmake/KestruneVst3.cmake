# Each plug-in also as a VST 3 bundle, build/vst3/<name>.vst3/: one library
# built from the plug-in's own sources with the VST 3 layer (shell/vst3) in
# place of the VST 2 entry point, at Contents/x86_64-linux/<name>.so (Windows:
# Contents/x86_64-win/<name>.vst3). kestrune_plugin() asks for the bundle;
# nothing in a plug-in's folder names VST 3.
#
# The interface is declared by the C headers Debian's dpf-source installs
# (ISC licence), used where they lie and never copied.
find_path(KESTRUNE_TRAVESTY_DIR travesty/base.h
  PATHS /usr/share/dpf/distrho/src NO_CMAKE_FIND_ROOT_PATH NO_DEFAULT_PATH)
if(NOT KESTRUNE_TRAVESTY_DIR)
  message(FATAL_ERROR "The VST 3 interface headers are missing: install dpf-source (scripts/setup.sh does)")
endif()

set(KESTRUNE_VST3_DIR ${CMAKE_BINARY_DIR}/vst3 CACHE INTERNAL "")
set(KESTRUNE_VST3_SOURCES
  ${PROJECT_SOURCE_DIR}/shell/vst3/vst3_plugin.cpp
  ${PROJECT_SOURCE_DIR}/shell/vst3/vst3_view.cpp
  CACHE INTERNAL "")
if(WIN32)
  set(KESTRUNE_VST3_ARCH x86_64-win)
  set(KESTRUNE_VST3_SUFFIX .vst3)
else()
  set(KESTRUNE_VST3_ARCH x86_64-linux)
  set(KESTRUNE_VST3_SUFFIX .so)
endif()

add_custom_target(vst3)

# Called at the end of the plug-in's folder, when its sources and libraries
# are all known.
function(kestrune_vst3_bundle name)
  set(target ${name}_vst3)
  set(bundle ${KESTRUNE_VST3_DIR}/${name}.vst3)
  get_target_property(sources ${name} SOURCES)
  list(REMOVE_ITEM sources ${KESTRUNE_ENTRY_SOURCE} ${PROJECT_SOURCE_DIR}/cmake/plugin.def)
  get_target_property(libraries ${name} LINK_LIBRARIES)
  get_target_property(dependencies ${name} MANUALLY_ADDED_DEPENDENCIES)

  add_library(${target} MODULE ${sources} ${KESTRUNE_VST3_SOURCES} ${KESTRUNE_SESSION_SOURCES})
  target_link_libraries(${target} PRIVATE ${libraries})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/shell/vst3 ${PROJECT_SOURCE_DIR}/shell/session)
  target_include_directories(${target} SYSTEM PRIVATE ${KESTRUNE_TRAVESTY_DIR})
  target_compile_definitions(${target} PRIVATE KESTRUNE_VST3_NAME="${name}"
    KESTRUNE_VST3_VERSION="${PROJECT_VERSION}")
  if(dependencies)
    add_dependencies(${target} ${dependencies})
  endif()
  set_target_properties(${target} PROPERTIES
    PREFIX ""
    SUFFIX ${KESTRUNE_VST3_SUFFIX}
    OUTPUT_NAME ${name}
    LIBRARY_OUTPUT_DIRECTORY ${bundle}/Contents/${KESTRUNE_VST3_ARCH}
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  if(WIN32)
    target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/cmake/vst3.def)
    # The editor's idle timer, where the editor kit itself is not linked.
    target_link_libraries(${target} PRIVATE kestrune_win32)
  elseif(NOT KESTRUNE_SANITIZER)
    target_link_options(${target} PRIVATE -Wl,--no-undefined)
  endif()
  add_dependencies(vst3 ${target})
  set_property(GLOBAL APPEND PROPERTY KESTRUNE_VST3_BUNDLES ${name})
endfunction()
