# Each plug-in also as a CLAP plug-in, build/clap/<name>.clap: one library
# built from the plug-in's own sources with the CLAP layer (shell/clap) and
# the shared session code in place of the VST 2 entry point. kestrune_plugin()
# asks for it; nothing in a plug-in's folder names CLAP.
#
# The interface is declared by the CLAP headers Debian's dpf-source installs
# (MIT licence), used where they lie and never copied.
find_path(KESTRUNE_CLAP_INCLUDE_DIR clap/entry.h
  PATHS /usr/share/dpf/distrho/src NO_CMAKE_FIND_ROOT_PATH NO_DEFAULT_PATH)
if(NOT KESTRUNE_CLAP_INCLUDE_DIR)
  message(FATAL_ERROR "The CLAP interface headers are missing: install dpf-source (scripts/setup.sh does)")
endif()

set(KESTRUNE_CLAP_DIR ${CMAKE_BINARY_DIR}/clap CACHE INTERNAL "")
set(KESTRUNE_CLAP_SOURCES ${PROJECT_SOURCE_DIR}/shell/clap/clap_plugin.cpp CACHE INTERNAL "")

add_custom_target(clap)

# Called at the end of the plug-in's folder, when its sources and libraries
# are all known.
function(kestrune_clap_plugin name)
  set(target ${name}_clap)
  get_target_property(sources ${name} SOURCES)
  list(REMOVE_ITEM sources ${KESTRUNE_ENTRY_SOURCE} ${PROJECT_SOURCE_DIR}/cmake/plugin.def)
  get_target_property(libraries ${name} LINK_LIBRARIES)
  get_target_property(dependencies ${name} MANUALLY_ADDED_DEPENDENCIES)

  add_library(${target} MODULE ${sources} ${KESTRUNE_CLAP_SOURCES} ${KESTRUNE_SESSION_SOURCES})
  target_link_libraries(${target} PRIVATE ${libraries})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/shell/session)
  target_include_directories(${target} SYSTEM PRIVATE ${KESTRUNE_CLAP_INCLUDE_DIR})
  target_compile_definitions(${target} PRIVATE KESTRUNE_CLAP_NAME="${name}"
    KESTRUNE_CLAP_VERSION="${PROJECT_VERSION}")
  if(dependencies)
    add_dependencies(${target} ${dependencies})
  endif()
  set_target_properties(${target} PROPERTIES
    PREFIX ""
    SUFFIX .clap
    OUTPUT_NAME ${name}
    LIBRARY_OUTPUT_DIRECTORY ${KESTRUNE_CLAP_DIR}
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  if(WIN32)
    target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/cmake/clap.def)
    # The editor's idle timer, where the editor kit itself is not linked.
    target_link_libraries(${target} PRIVATE kestrune_win32)
  elseif(NOT KESTRUNE_SANITIZER)
    target_link_options(${target} PRIVATE -Wl,--no-undefined)
  endif()
  add_dependencies(clap ${target})
  set_property(GLOBAL APPEND PROPERTY KESTRUNE_CLAP_PLUGINS ${name})
endfunction()
