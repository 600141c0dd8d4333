# What a user gets: the install layout (cmake --install), the Debian package
# (CPack) and the facts scripts/dist.sh needs for the Windows installer.
#
# The plug-ins go where Linux hosts look for VST 2 plug-ins by default,
# <prefix>/lib/vst (with --prefix /usr, /usr/lib/vst); kestrune-host goes to
# <prefix>/bin and the documents to <prefix>/share/doc/kestrune. Every
# destination is relative to the prefix, so an install into any prefix the user
# can write needs no root. KESTRUNE_INSTALL_VST_DIR may be absolute, for a
# per-user install into ~/.vst.
set(KESTRUNE_INSTALL_VST_DIR lib/vst CACHE STRING
    "Where cmake --install puts the plug-ins: relative to the prefix, or absolute (e.g. $HOME/.vst)")
set(KESTRUNE_INSTALL_DOC_DIR share/doc/kestrune)

get_property(kestrune_shipped_plugins GLOBAL PROPERTY KESTRUNE_PLUGINS)
install(TARGETS ${kestrune_shipped_plugins}
  LIBRARY DESTINATION ${KESTRUNE_INSTALL_VST_DIR}
  RUNTIME DESTINATION ${KESTRUNE_INSTALL_VST_DIR})
if(TARGET kestrune-host)
  install(TARGETS kestrune-host RUNTIME DESTINATION bin)
endif()
# The LV2 bundles go where LV2 hosts look, <prefix>/lib/lv2/kestrune-NAME.lv2.
if(KESTRUNE_LV2)
  set(KESTRUNE_INSTALL_LV2_DIR lib/lv2 CACHE STRING
      "Where cmake --install puts the LV2 bundles: relative to the prefix, or absolute (e.g. $HOME/.lv2)")
  get_property(kestrune_shipped_bundles GLOBAL PROPERTY KESTRUNE_LV2_BUNDLES)
  foreach(name ${kestrune_shipped_bundles})
    set(bundle_dir ${KESTRUNE_INSTALL_LV2_DIR}/kestrune-${name}.lv2)
    install(TARGETS ${name}_lv2 LIBRARY DESTINATION ${bundle_dir})
    install(FILES ${KESTRUNE_LV2_DIR}/kestrune-${name}.lv2/manifest.ttl ${KESTRUNE_LV2_DIR}/kestrune-${name}.lv2/${name}.ttl
      DESTINATION ${bundle_dir})
  endforeach()
endif()
# The VST 3 bundles go where VST 3 hosts look, <prefix>/lib/vst3/NAME.vst3.
if(KESTRUNE_VST3 AND NOT WIN32)
  set(KESTRUNE_INSTALL_VST3_DIR lib/vst3 CACHE STRING
      "Where cmake --install puts the VST 3 bundles: relative to the prefix, or absolute (e.g. $HOME/.vst3)")
  get_property(kestrune_shipped_vst3 GLOBAL PROPERTY KESTRUNE_VST3_BUNDLES)
  foreach(name ${kestrune_shipped_vst3})
    install(TARGETS ${name}_vst3 LIBRARY DESTINATION ${KESTRUNE_INSTALL_VST3_DIR}/${name}.vst3/Contents/x86_64-linux)
  endforeach()
endif()
# The CLAP plug-ins go where CLAP hosts look, <prefix>/lib/clap/NAME.clap.
if(KESTRUNE_CLAP AND NOT WIN32)
  set(KESTRUNE_INSTALL_CLAP_DIR lib/clap CACHE STRING
      "Where cmake --install puts the CLAP plug-ins: relative to the prefix, or absolute (e.g. $HOME/.clap)")
  get_property(kestrune_shipped_clap GLOBAL PROPERTY KESTRUNE_CLAP_PLUGINS)
  foreach(name ${kestrune_shipped_clap})
    install(TARGETS ${name}_clap LIBRARY DESTINATION ${KESTRUNE_INSTALL_CLAP_DIR})
  endforeach()
endif()
# Ours, the licence of the fonts every editor embeds and that of the VST 3
# interface declarations the VST 3 bundles are built on, which must travel
# with the plug-ins.
set(KESTRUNE_SHIPPED_DOCS
  ${PROJECT_SOURCE_DIR}/README.md
  ${PROJECT_SOURCE_DIR}/LICENSE
  ${PROJECT_SOURCE_DIR}/shell/gui/third_party/LiberationSans-LICENSE.txt)
if(KESTRUNE_VST3)
  # The ISC notice at the head of the interface headers, as they carry it.
  file(READ ${KESTRUNE_TRAVESTY_DIR}/travesty/base.h travesty_header)
  string(REGEX MATCH "^/\\*[^/]*\\*/" travesty_notice "${travesty_header}")
  file(WRITE ${CMAKE_BINARY_DIR}/travesty-LICENSE.txt
    "The VST 3 bundles are built on the VST 3 interface declarations \"travesty\"\n"
    "(Debian package dpf-source, ${KESTRUNE_TRAVESTY_DIR}/travesty/):\n\n"
    "${travesty_notice}\n")
  list(APPEND KESTRUNE_SHIPPED_DOCS ${CMAKE_BINARY_DIR}/travesty-LICENSE.txt)
endif()
if(KESTRUNE_CLAP)
  # The MIT licence of the CLAP interface headers.
  list(APPEND KESTRUNE_SHIPPED_DOCS ${PROJECT_SOURCE_DIR}/shell/clap/CLAP-LICENSE.txt)
endif()
file(GLOB KESTRUNE_SHIPPED_PICTURES ${PROJECT_SOURCE_DIR}/docs/*.png)
install(FILES ${KESTRUNE_SHIPPED_DOCS} ${KESTRUNE_SHIPPED_PICTURES} DESTINATION ${KESTRUNE_INSTALL_DOC_DIR})

# Packages put the plug-ins in the system's folder; a build for a per-user
# install makes none.
if(WIN32 OR IS_ABSOLUTE "${KESTRUNE_INSTALL_VST_DIR}")
  return()
endif()

# The Debian package: the whole install under /usr.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kestrune-plugins)
set(CPACK_PACKAGE_VENDOR kestrune)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT kestrune)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "VST 2, VST 3, CLAP and LV2 audio-effect plug-ins by kestrune")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_NAME kestrune-plugins)
# kestrune-plugins_VERSION_ARCH.deb
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER kestrune)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The long description (CPack puts the summary line before it).
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Six Linux VST 2 effects for any host that loads VST 2 plug-ins from
/usr/lib/vst:
.
 - sweepling: stereo filter with resonance and a cutoff LFO locked to the
   host's tempo;
 - quadspan: four-band stereo shaper with width, pan and gain per band;
 - twistband: band phase rotator;
 - loudmire: loudness maximizer with a look-ahead peak limiter;
 - chambrel: room reverb;
 - agedmire: vintage-coloured maximizer.
.
quadspan and twistband share a plug-in ID, so hosts that accept one plug-in
per ID list only one of the two.
.
Each is also an LV2 plug-in, in /usr/lib/lv2/kestrune-NAME.lv2, with its
editor as an X11 UI, a VST 3 plug-in, in /usr/lib/vst3/NAME.vst3, and a
CLAP plug-in, in /usr/lib/clap/NAME.clap.
.
Also contains kestrune-host, a command-line VST 2 host that prints a
plug-in's parameters and renders WAV files through it.")
include(CPack)

# Facts for scripts/dist.sh, which also makes the Windows installer and zip
# from the cross-build.
if(NOT KESTRUNE_WINDOWS_BUILD_DIR)
  set(KESTRUNE_WINDOWS_BUILD_DIR ${CMAKE_BINARY_DIR}/windows)
endif()
string(REPLACE ";" " " kestrune_plugin_words "${kestrune_shipped_plugins}")
string(REPLACE ";" " " kestrune_doc_words "${KESTRUNE_SHIPPED_DOCS}")
set(kestrune_dist_vst3 "")
if(KESTRUNE_VST3)
  get_property(kestrune_dist_vst3 GLOBAL PROPERTY KESTRUNE_VST3_BUNDLES)
endif()
string(REPLACE ";" " " kestrune_vst3_words "${kestrune_dist_vst3}")
set(kestrune_dist_clap "")
if(KESTRUNE_CLAP)
  get_property(kestrune_dist_clap GLOBAL PROPERTY KESTRUNE_CLAP_PLUGINS)
endif()
string(REPLACE ";" " " kestrune_clap_words "${kestrune_dist_clap}")
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/packaging/dist.env CONTENT [[
# Written by CMake for scripts/dist.sh.
version='@PROJECT_VERSION@'
plugins='@kestrune_plugin_words@'
vst3_bundles='@kestrune_vst3_words@'
clap_plugins='@kestrune_clap_words@'
docs='@kestrune_doc_words@'
build_type='@CMAKE_BUILD_TYPE@'
artwork_dir='@KESTRUNE_ARTWORK_DIR@'
windows_build_dir='@KESTRUNE_WINDOWS_BUILD_DIR@'
]] @ONLY)
# The installer's list of plug-in files (packaging/windows/installer.nsi).
set(kestrune_nsis_lines "")
foreach(plugin ${kestrune_shipped_plugins})
  string(APPEND kestrune_nsis_lines "  !insertmacro \${EACH} ${plugin}.dll\n")
endforeach()
# And the VST 3 bundles by name (NAME.vst3/Contents/x86_64-win/NAME.vst3).
set(kestrune_nsis_vst3_lines "")
if(KESTRUNE_VST3)
  foreach(plugin ${kestrune_dist_vst3})
    string(APPEND kestrune_nsis_vst3_lines "  !insertmacro \${EACH} ${plugin}\n")
  endforeach()
endif()
# And the CLAP plug-ins by name (NAME.clap).
set(kestrune_nsis_clap_lines "")
foreach(plugin ${kestrune_dist_clap})
  string(APPEND kestrune_nsis_clap_lines "  !insertmacro \${EACH} ${plugin}\n")
endforeach()
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/packaging/plugins.nsh CONTENT [[
; Written by CMake: the version, each plug-in's file and each VST 3 bundle's
; name through the macro EACH.
!define KESTRUNE_VERSION "@PROJECT_VERSION@"
!macro KESTRUNE_PLUGIN_FILES EACH
@kestrune_nsis_lines@!macroend
!macro KESTRUNE_VST3_BUNDLES EACH
@kestrune_nsis_vst3_lines@!macroend
!macro KESTRUNE_CLAP_PLUGINS EACH
@kestrune_nsis_clap_lines@!macroend
]] @ONLY)

