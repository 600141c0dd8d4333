# Windows specifics of the build: every binary carries its compiler runtime so
# it loads on a clean machine, and each plug-in library exports its entry
# points through the module definition, records its module handle at load time
# and, where the plug-in has one, carries a version resource.
enable_language(RC)

if(MINGW)
  add_link_options(-static)
endif()

set(KESTRUNE_WINDOWS_DIR ${CMAKE_CURRENT_LIST_DIR})

# Plug-ins that carry a version resource, and its fields.
set(KESTRUNE_VERSIONED_PLUGINS loudmire chambrel agedmire)
set(KESTRUNE_COMPANY kestrune)
set(KESTRUNE_VERSION_COMMAS 1,1,0,0)
set(KESTRUNE_FILE_VERSION_TEXT 1.1)

# The plug-in's name with its first letter in capitals (loudmire: Loudmire).
function(kestrune_internal_name name out)
  string(SUBSTRING ${name} 0 1 first)
  string(SUBSTRING ${name} 1 -1 rest)
  string(TOUPPER ${first} first)
  set(${out} ${first}${rest} PARENT_SCOPE)
endfunction()

function(kestrune_windows_plugin name)
  target_sources(${name} PRIVATE
    ${KESTRUNE_WINDOWS_DIR}/plugin.def
    ${PROJECT_SOURCE_DIR}/shell/win32/module.cpp)
  if(name IN_LIST KESTRUNE_VERSIONED_PLUGINS)
    kestrune_internal_name(${name} KESTRUNE_INTERNAL_NAME)
    set(rc ${CMAKE_CURRENT_BINARY_DIR}/${name}_version.rc)
    configure_file(${KESTRUNE_WINDOWS_DIR}/version.rc.in ${rc} @ONLY)
    target_sources(${name} PRIVATE ${rc})
  endif()
endfunction()
