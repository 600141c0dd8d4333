# Windows specifics of the build: every binary carries its compiler runtime so
# it loads on a clean machine, and each plug-in library exports its entry
# points through the module definition, records its module handle at load time
# and, where the plug-in has one, carries a version resource.
enable_language(RC)

if(MINGW)
  add_link_options(-static)
  # M_PI and friends, which glibc offers without asking.
  add_compile_definitions(_USE_MATH_DEFINES)
endif()

set(KESTRUNE_WINDOWS_DIR ${CMAKE_CURRENT_LIST_DIR})

# The kit's header-only image and font code comes from the build machine's
# stb package; give the cross compiler that folder alone, not all of /usr/include.
find_path(KESTRUNE_STB_DIR stb/stb_image.h PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH REQUIRED)
set(stb_headers ${CMAKE_BINARY_DIR}/build-machine-headers)
file(MAKE_DIRECTORY ${stb_headers})
file(CREATE_LINK ${KESTRUNE_STB_DIR}/stb ${stb_headers}/stb SYMBOLIC)
include_directories(SYSTEM ${stb_headers})

# The editor kit's Windows side: bitmap resources, the editor window and the
# idle timer of the formats whose hosts call no idle.
add_library(kestrune_win32 STATIC
  ${PROJECT_SOURCE_DIR}/shell/win32/bitmap_resource.cpp
  ${PROJECT_SOURCE_DIR}/shell/win32/editor_window.cpp
  ${PROJECT_SOURCE_DIR}/shell/win32/idle_timer.cpp)
target_link_libraries(kestrune_win32 PUBLIC user32 gdi32)

# Programs of this build that run at build time (bitmap generators) run under
# Wine, in a prefix inside the build.
set(KESTRUNE_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)
configure_file(${KESTRUNE_WINDOWS_DIR}/wine-run.sh.in ${CMAKE_BINARY_DIR}/wine-run.sh @ONLY
  FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine-run.sh)

# Plug-ins that carry a version resource, and its fields.
set(KESTRUNE_VERSIONED_PLUGINS loudmire chambrel agedmire)
set(KESTRUNE_COMPANY kestrune)
set(KESTRUNE_VERSION_COMMAS ${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${PROJECT_VERSION_PATCH},0)
set(KESTRUNE_FILE_VERSION_TEXT ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR})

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

# kestrune_bitmap_resources(TARGET ID FILE [ID FILE ...]): the BMP files as
# RT_BITMAP resources of the plug-in, found by id through its module handle.
# Also lists them (id and file per line) in bitmaps/TARGET.txt of the build,
# for the packaging tests.
function(kestrune_bitmap_resources target)
  set(pairs ${ARGN})
  set(rc_lines "")
  set(list_lines "")
  set(files "")
  while(pairs)
    list(POP_FRONT pairs id file)
    get_filename_component(file ${file} ABSOLUTE)
    string(APPEND rc_lines "${id} BITMAP \"${file}\"\n")
    string(APPEND list_lines "${id} ${file}\n")
    list(APPEND files ${file})
  endwhile()
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}_bitmaps.rc)
  file(CONFIGURE OUTPUT ${rc} CONTENT "${rc_lines}" @ONLY)
  file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/bitmaps/${target}.txt CONTENT "${list_lines}" @ONLY)
  set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS "${files}")
  target_sources(${target} PRIVATE ${rc})
endfunction()
