; The Windows setup program: a per-user install of ombrel.exe and
; ombrel-cli.exe, with a Start menu shortcut, an entry in "Apps & features"
; and, on request, the .uue association the window's system menu makes.
; Built by the setup target of a Windows build (resources/CMakeLists.txt):
;   makensis -DVERSION=1.0 -DVERSION_QUAD=1.0.0.0 -DVERSION_TEXT="1.0 ..."
;            -DARCH=win64 -DTARGET=amd64-unicode -DPUBLISHER=... -DHOMEPAGE=...
;            -DSTAGE=folder-with-the-programs -DICON=MAINICON.ico
;            -DOUTFILE=ombrel-1.0-win64-setup.exe ombrel-setup.nsi

Unicode true
Target ${TARGET}
SetCompressor /SOLID lzma
ManifestDPIAware true

!include "MUI2.nsh"
!include "FileFunc.nsh"
!include "LogicLib.nsh"

Name "Ombrel"
BrandingText "Ombrel ${VERSION_TEXT}"
OutFile "${OUTFILE}"
; No administrator: the user's own programs folder and registry.
RequestExecutionLevel user
InstallDir "$LOCALAPPDATA\Programs\Ombrel"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Ombrel"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"

; What the window's association entry writes, under the user's own classes.
!define CLASSES "Software\Classes"
!define PROGID "Ombrel.UUE.1"

VIProductVersion "${VERSION_QUAD}"
VIAddVersionKey "ProductName" "Ombrel"
VIAddVersionKey "ProductVersion" "${VERSION_TEXT}"
VIAddVersionKey "FileVersion" "${VERSION_TEXT}"
VIAddVersionKey "FileDescription" "Ombrel ${VERSION_TEXT} setup (${ARCH})"
VIAddVersionKey "CompanyName" "${PUBLISHER}"
VIAddVersionKey "LegalCopyright" "${PUBLISHER}"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_COMPONENTSPAGE_NODESC
!define MUI_FINISHPAGE_RUN "$INSTDIR\ombrel.exe"
!define MUI_FINISHPAGE_RUN_TEXT "Start Ombrel"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

Section "Ombrel" SecProgram
  SectionIn RO
  SetOutPath "$INSTDIR"
  File "${STAGE}\ombrel.exe"
  File "${STAGE}\ombrel-cli.exe"
  File "${STAGE}\README.md"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateShortcut "$SMPROGRAMS\Ombrel.lnk" "$INSTDIR\ombrel.exe" "" "$INSTDIR\ombrel.exe" 0

  ; "Apps & features"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "Ombrel"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "URLInfoAbout" "${HOMEPAGE}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\ombrel.exe,0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

; The same five values as the window's "Associate .UUE extension with
; Ombrel", naming the installed program, and the shell told at once.
Section "Open .uue files with Ombrel" SecAssociate
  WriteRegStr HKCU "${CLASSES}\.uue" "" "${PROGID}"
  WriteRegStr HKCU "${CLASSES}\.uue" "Content Type" "text/plain"
  WriteRegStr HKCU "${CLASSES}\${PROGID}" "" "UU Encoded File"
  WriteRegStr HKCU "${CLASSES}\${PROGID}\DefaultIcon" "" "$INSTDIR\ombrel.exe,0"
  WriteRegStr HKCU "${CLASSES}\${PROGID}\shell\open\command" "" '"$INSTDIR\ombrel.exe" "%1"'
  System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)' ; SHCNE_ASSOCCHANGED
SectionEnd

; Removes a key only when nothing is left in it.
!macro RemoveIfEmpty KEY
  DeleteRegKey /ifempty HKCU "${KEY}"
!macroend

Section "Uninstall"
  Delete "$INSTDIR\ombrel.exe"
  Delete "$INSTDIR\ombrel-cli.exe"
  Delete "$INSTDIR\README.md"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR" ; only when the user keeps nothing of their own there
  Delete "$SMPROGRAMS\Ombrel.lnk"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"

  ; The association, only where it still names this program: a class that
  ; opens another program, or a .uue that the user gave to another class,
  ; stays as it is. Removed: the values this setup (or this program's
  ; menu entry) wrote, then the keys they leave empty.
  ReadRegStr $0 HKCU "${CLASSES}\${PROGID}\shell\open\command" ""
  ${If} $0 == '"$INSTDIR\ombrel.exe" "%1"'
    DeleteRegValue HKCU "${CLASSES}\${PROGID}\shell\open\command" ""
    !insertmacro RemoveIfEmpty "${CLASSES}\${PROGID}\shell\open\command"
    !insertmacro RemoveIfEmpty "${CLASSES}\${PROGID}\shell\open"
    !insertmacro RemoveIfEmpty "${CLASSES}\${PROGID}\shell"
    ReadRegStr $1 HKCU "${CLASSES}\${PROGID}\DefaultIcon" ""
    ${If} $1 == "$INSTDIR\ombrel.exe,0"
      DeleteRegValue HKCU "${CLASSES}\${PROGID}\DefaultIcon" ""
      !insertmacro RemoveIfEmpty "${CLASSES}\${PROGID}\DefaultIcon"
    ${EndIf}
    ReadRegStr $1 HKCU "${CLASSES}\${PROGID}" ""
    ${If} $1 == "UU Encoded File"
      DeleteRegValue HKCU "${CLASSES}\${PROGID}" ""
    ${EndIf}
    !insertmacro RemoveIfEmpty "${CLASSES}\${PROGID}"

    ReadRegStr $1 HKCU "${CLASSES}\.uue" ""
    ${If} $1 == "${PROGID}"
      DeleteRegValue HKCU "${CLASSES}\.uue" ""
      ReadRegStr $1 HKCU "${CLASSES}\.uue" "Content Type"
      ${If} $1 == "text/plain"
        DeleteRegValue HKCU "${CLASSES}\.uue" "Content Type"
      ${EndIf}
      !insertmacro RemoveIfEmpty "${CLASSES}\.uue"
    ${EndIf}
    System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)' ; SHCNE_ASSOCCHANGED
  ${EndIf}
SectionEnd
