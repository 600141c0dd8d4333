; The Windows installer of the kestrune plug-ins (64-bit): the six plug-in
; DLLs into a VST 2 folder the user chooses (by default Common Files\VST2, where
; hosts look), the six VST 3 bundles into Common Files\VST3 and the six CLAP
; plug-ins into Common Files\CLAP (where every such host looks; not a
; choice), the documents and the uninstaller into Program Files\kestrune,
; and an entry in Windows' list of installed programs. Silent with /S; /D=FOLDER
; (last on the command line) sets the VST 2 folder. The uninstaller also takes
; /S and removes exactly what was installed.
;
; scripts/dist.sh builds it:
;   makensis -DPLUGINS_NSH=build/packaging/plugins.nsh -DPLUGIN_DIR=FOLDER_OF_THE_DLLS (bundles in its VST3 and CLAP folders)
;            -DSOURCE_DIR=. -DOUTFILE=build/dist/kestrune-plugins-VERSION-setup.exe installer.nsi

Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel admin

!include "${PLUGINS_NSH}"
!include "LogicLib.nsh"

!define PRODUCT "kestrune plug-ins"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\kestrune-plugins"
!define UNINSTALLER "Uninstall kestrune plug-ins.exe"
!define VST3_FOLDER "$COMMONFILES64\VST3"
!define CLAP_FOLDER "$COMMONFILES64\CLAP"

Name "${PRODUCT} ${KESTRUNE_VERSION}"
OutFile "${OUTFILE}"
InstallDir "$COMMONFILES64\VST2"
; A new version goes where the last one went, unless /D= or the user says otherwise.
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "VST2Folder"
ShowInstDetails show
ShowUninstDetails show

VIProductVersion "${KESTRUNE_VERSION}.0"
VIAddVersionKey /LANG=0 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=0 "CompanyName" "kestrune"
VIAddVersionKey /LANG=0 "FileDescription" "${PRODUCT} setup"
VIAddVersionKey /LANG=0 "FileVersion" "${KESTRUNE_VERSION}"
VIAddVersionKey /LANG=0 "ProductVersion" "${KESTRUNE_VERSION}"
VIAddVersionKey /LANG=0 "LegalCopyright" "Copyright (c) kestrune. All rights reserved."

LicenseData "${SOURCE_DIR}\LICENSE"
DirText "Setup installs the VST 2 plug-ins into this folder. Choose the folder your host scans for VST 2 plug-ins." \
        "VST 2 plug-in folder"
Page license
Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

!macro INSTALL_PLUGIN FILE
  File "${PLUGIN_DIR}\${FILE}"
!macroend
!macro REMOVE_PLUGIN FILE
  Delete "$0\${FILE}"
!macroend
!macro INSTALL_BUNDLE NAME
  SetOutPath "${VST3_FOLDER}\${NAME}.vst3\Contents\x86_64-win"
  File "${PLUGIN_DIR}\VST3\${NAME}.vst3\Contents\x86_64-win\${NAME}.vst3"
!macroend
!macro REMOVE_BUNDLE NAME
  Delete "${VST3_FOLDER}\${NAME}.vst3\Contents\x86_64-win\${NAME}.vst3"
  RMDir "${VST3_FOLDER}\${NAME}.vst3\Contents\x86_64-win"
  RMDir "${VST3_FOLDER}\${NAME}.vst3\Contents"
  RMDir "${VST3_FOLDER}\${NAME}.vst3"
!macroend

!macro INSTALL_CLAP NAME
  SetOutPath "${CLAP_FOLDER}"
  File "${PLUGIN_DIR}\CLAP\${NAME}.clap"
!macroend
!macro REMOVE_CLAP NAME
  Delete "${CLAP_FOLDER}\${NAME}.clap"
!macroend

Section "Plug-ins"
  SetRegView 64
  ; Installed before into another folder: move, leave no second copy behind.
  ReadRegStr $0 HKLM "${UNINSTALL_KEY}" "VST2Folder"
  ${If} $0 != ""
  ${AndIf} $0 != $INSTDIR
    !insertmacro KESTRUNE_PLUGIN_FILES REMOVE_PLUGIN
    RMDir "$0"
  ${EndIf}

  SetOutPath "$INSTDIR"
  !insertmacro KESTRUNE_PLUGIN_FILES INSTALL_PLUGIN
  !insertmacro KESTRUNE_VST3_BUNDLES INSTALL_BUNDLE
  !insertmacro KESTRUNE_CLAP_PLUGINS INSTALL_CLAP

  SetOutPath "$PROGRAMFILES64\kestrune"
  File "${SOURCE_DIR}\README.md"
  File /oname=LICENSE.txt "${SOURCE_DIR}\LICENSE"
  File "${SOURCE_DIR}\shell\gui\third_party\LiberationSans-LICENSE.txt"
  File "${PLUGIN_DIR}\travesty-LICENSE.txt"
  File "${PLUGIN_DIR}\CLAP-LICENSE.txt"
  WriteUninstaller "$PROGRAMFILES64\kestrune\${UNINSTALLER}"

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${KESTRUNE_VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "kestrune"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$PROGRAMFILES64\kestrune"
  ; Where the plug-ins went: the uninstaller removes them from there.
  WriteRegStr HKLM "${UNINSTALL_KEY}" "VST2Folder" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$PROGRAMFILES64\kestrune\${UNINSTALLER}"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$PROGRAMFILES64\kestrune\${UNINSTALLER}" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
  SetRegView 64
  ReadRegStr $0 HKLM "${UNINSTALL_KEY}" "VST2Folder"
  ${If} $0 != ""
    !insertmacro KESTRUNE_PLUGIN_FILES REMOVE_PLUGIN
    ; Only if nothing else is left in it.
    RMDir "$0"
  ${EndIf}
  !insertmacro KESTRUNE_VST3_BUNDLES REMOVE_BUNDLE
  ; Only if no other plug-in is left in it.
  RMDir "${VST3_FOLDER}"
  !insertmacro KESTRUNE_CLAP_PLUGINS REMOVE_CLAP
  RMDir "${CLAP_FOLDER}"

  Delete "$PROGRAMFILES64\kestrune\README.md"
  Delete "$PROGRAMFILES64\kestrune\travesty-LICENSE.txt"
  Delete "$PROGRAMFILES64\kestrune\CLAP-LICENSE.txt"
  Delete "$PROGRAMFILES64\kestrune\LICENSE.txt"
  Delete "$PROGRAMFILES64\kestrune\LiberationSans-LICENSE.txt"
  Delete "$PROGRAMFILES64\kestrune\${UNINSTALLER}"
  RMDir "$PROGRAMFILES64\kestrune"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"

  ; Windows runs the uninstaller from a copy in the temporary folder, which
  ; cannot delete itself while it runs: it goes at the next restart.
  ${If} $EXEDIR != "$PROGRAMFILES64\kestrune"
    Delete /REBOOTOK "$EXEPATH"
    RMDir /REBOOTOK "$EXEDIR"
  ${EndIf}
SectionEnd
