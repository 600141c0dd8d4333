# Each plug-in also as an LV2 bundle, build/lv2/kestrune-<name>.lv2/: one
# library (<name>.so) built from the plug-in's own sources with the LV2 layer
# (and, where the plug-in has an editor, its X11 UI) in place of the VST 2
# entry point, plus manifest.ttl and <name>.ttl, written from that library
# once it is built. kestrune_plugin() asks for the bundle; nothing in a
# plug-in's folder names LV2.
find_path(KESTRUNE_LV2_INCLUDE_DIR lv2/core/lv2.h)
if(NOT KESTRUNE_LV2_INCLUDE_DIR)
  message(FATAL_ERROR "The LV2 headers are missing: install lv2-dev (scripts/setup.sh does)")
endif()

set(KESTRUNE_LV2_DIR ${CMAKE_BINARY_DIR}/lv2 CACHE INTERNAL "")
set(KESTRUNE_LV2_PLUGIN_SOURCE ${PROJECT_SOURCE_DIR}/shell/lv2/lv2_plugin.cpp CACHE INTERNAL "")
set(KESTRUNE_LV2_UI_SOURCE ${PROJECT_SOURCE_DIR}/shell/lv2/lv2_ui.cpp CACHE INTERNAL "")

# Reads a built bundle library and writes its Turtle.
add_executable(kestrune-lv2-turtle ${PROJECT_SOURCE_DIR}/shell/lv2/lv2_turtle.cpp)
target_include_directories(kestrune-lv2-turtle PRIVATE ${PROJECT_SOURCE_DIR}/shell ${PROJECT_SOURCE_DIR}/shell/lv2
  ${KESTRUNE_LV2_INCLUDE_DIR})
target_link_libraries(kestrune-lv2-turtle PRIVATE ${CMAKE_DL_LIBS})

add_custom_target(lv2)

# Writes the parameter table of a plug-in's manual (docs/NAME.md) from its
# bundle's library; the written page lands in build/docs/.
add_executable(kestrune-manual ${PROJECT_SOURCE_DIR}/tools/manual/parameter_table.cpp)
target_include_directories(kestrune-manual PRIVATE ${PROJECT_SOURCE_DIR}/shell ${PROJECT_SOURCE_DIR}/shell/lv2
  ${KESTRUNE_LV2_INCLUDE_DIR})
target_link_libraries(kestrune-manual PRIVATE ${CMAKE_DL_LIBS})
set(KESTRUNE_MANUAL_DIR ${CMAKE_BINARY_DIR}/docs CACHE INTERNAL "")
add_custom_target(manuals ALL)

# Called at the end of the plug-in's folder, when its sources, libraries and
# generated files are all known.
function(kestrune_lv2_bundle name)
  set(target ${name}_lv2)
  set(bundle ${KESTRUNE_LV2_DIR}/kestrune-${name}.lv2)
  get_target_property(sources ${name} SOURCES)
  list(REMOVE_ITEM sources ${KESTRUNE_ENTRY_SOURCE})
  get_target_property(libraries ${name} LINK_LIBRARIES)
  get_target_property(dependencies ${name} MANUALLY_ADDED_DEPENDENCIES)

  add_library(${target} MODULE ${sources} ${KESTRUNE_LV2_PLUGIN_SOURCE})
  target_link_libraries(${target} PRIVATE ${libraries})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/shell/lv2 ${KESTRUNE_LV2_INCLUDE_DIR})
  target_compile_definitions(${target} PRIVATE KESTRUNE_LV2_NAME="${name}")
  if("kestrune_gui" IN_LIST libraries)
    # The editor becomes the bundle's UI, in the same library.
    target_sources(${target} PRIVATE ${KESTRUNE_LV2_UI_SOURCE})
    target_compile_definitions(${target} PRIVATE KESTRUNE_LV2_HAS_EDITOR)
  endif()
  if(dependencies)
    add_dependencies(${target} ${dependencies})
  endif()
  set_target_properties(${target} PROPERTIES
    PREFIX ""
    OUTPUT_NAME ${name}
    LIBRARY_OUTPUT_DIRECTORY ${bundle}
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  if(NOT KESTRUNE_SANITIZER)
    target_link_options(${target} PRIVATE -Wl,--no-undefined)
  endif()

  add_custom_command(
    OUTPUT ${bundle}/manifest.ttl ${bundle}/${name}.ttl
    COMMAND kestrune-lv2-turtle $<TARGET_FILE:${target}> ${bundle}
    DEPENDS ${target} kestrune-lv2-turtle
    COMMENT "Writing the Turtle of kestrune-${name}.lv2"
    VERBATIM)
  add_custom_target(${name}_lv2_turtle ALL DEPENDS ${bundle}/manifest.ttl ${bundle}/${name}.ttl)
  add_dependencies(lv2 ${name}_lv2_turtle)

  set(page ${PROJECT_SOURCE_DIR}/docs/${name}.md)
  if(EXISTS ${page})
    add_custom_command(
      OUTPUT ${KESTRUNE_MANUAL_DIR}/${name}.md
      COMMAND ${CMAKE_COMMAND} -E make_directory ${KESTRUNE_MANUAL_DIR}
      COMMAND kestrune-manual $<TARGET_FILE:${target}> ${page} ${KESTRUNE_MANUAL_DIR}/${name}.md
      DEPENDS ${target} kestrune-manual ${page}
      COMMENT "Writing the parameter table of docs/${name}.md"
      VERBATIM)
    add_custom_target(${name}_manual DEPENDS ${KESTRUNE_MANUAL_DIR}/${name}.md)
    add_dependencies(manuals ${name}_manual)
  endif()
  set_property(GLOBAL APPEND PROPERTY KESTRUNE_LV2_BUNDLES ${name})
  if(NOT "kestrune_gui" IN_LIST libraries)
    set_property(GLOBAL APPEND PROPERTY KESTRUNE_LV2_BUNDLES_WITHOUT_UI ${name})
  endif()
endfunction()
