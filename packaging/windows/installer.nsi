; Gridlume's setup program: installs for the current user only (no administrator prompt) into
; %LOCALAPPDATA%\Programs\Gridlume, with a Start menu shortcut, an Apps entry and, when asked,
; the start at sign-in. A running copy is asked to quit first (gridlume --quit) and started
; again afterwards. The uninstaller removes all of that, and the program's font cache in
; %LOCALAPPDATA%\Gridlume, and never touches the user's presets in %APPDATA%\Gridlume.
;
; makensis -DVERSION=0.1.0 -DSOURCE=<source folder> -DBUILD=<Windows build folder>
;          -DOUTFILE=<setup.exe> installer.nsi
; A 64-bit setup program, as the program is one (and Wine's prefixes here are 64-bit only).
Target amd64-unicode
ManifestDPIAware true
RequestExecutionLevel user
SetCompressor /SOLID lzma

!include "MUI2.nsh"
!include "FileFunc.nsh"
!include "LogicLib.nsh"
!include "Sections.nsh"

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Gridlume"
!define RUN_KEY "Software\Microsoft\Windows\CurrentVersion\Run"
!define PUBLISHER "The Gridlume authors"

Name "Gridlume"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\Gridlume"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "Gridlume ${VERSION}"

VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "Gridlume"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "FileDescription" "Gridlume ${VERSION} setup"
VIAddVersionKey "CompanyName" "${PUBLISHER}"
VIAddVersionKey "LegalCopyright" "Copyright (c) 2026 the Gridlume authors, MIT licence"

!define MUI_ICON "${BUILD}\gridlume.ico"
!define MUI_UNICON "${BUILD}\gridlume.ico"
!define MUI_ABORTWARNING
!define MUI_COMPONENTSPAGE_NODESC
!define MUI_FINISHPAGE_RUN "$INSTDIR\gridlume.exe"
!define MUI_FINISHPAGE_RUN_TEXT "Start Gridlume now"

!insertmacro MUI_PAGE_LICENSE "${SOURCE}\LICENSE"
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

Var WasRunning

; Ends a copy that runs from the install folder and waits until it has: its files can then be
; replaced or removed. $WasRunning is 1 when one ran.
!macro QuitRunningCopy
  StrCpy $WasRunning 0
  ${If} ${FileExists} "$INSTDIR\gridlume.exe"
    ExecWait '"$INSTDIR\gridlume.exe" --quit' $0
    ${If} $0 == 0
      StrCpy $WasRunning 1
    ${EndIf}
  ${EndIf}
!macroend

Section "Gridlume" SectionProgram
  SectionIn RO
  SetShellVarContext current
  !insertmacro QuitRunningCopy
  SetOutPath "$INSTDIR"
  ; A copy that has just quit may hold its program file for a moment after it let go of its
  ; instance: tried again for up to five seconds, then as usual (which says what failed).
  SetOverwrite try
  StrCpy $R0 0
  try_program:
  ClearErrors
  File "${BUILD}\gridlume.exe"
  ${If} ${Errors}
  ${AndIf} $R0 < 20
    IntOp $R0 $R0 + 1
    Sleep 250
    Goto try_program
  ${EndIf}
  SetOverwrite on
  ${If} ${Errors}
    File "${BUILD}\gridlume.exe"
  ${EndIf}
  File "${SOURCE}\README.md"
  File "${SOURCE}\LICENSE"
  File "${SOURCE}\THIRD-PARTY-NOTICES"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateShortcut "$SMPROGRAMS\Gridlume.lnk" "$INSTDIR\gridlume.exe" "" "$INSTDIR\gridlume.exe" 0

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "Gridlume"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\gridlume.exe,0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" "$0"
SectionEnd

; The same Run value as `gridlume --autostart on`, written by the program itself.
Section "Start Gridlume when I sign in" SectionAutostart
  ExecWait '"$INSTDIR\gridlume.exe" --autostart on'
SectionEnd

Section "-Afterwards"
  ; Unticked: a start at sign-in an earlier install set up is taken away.
  ${IfNot} ${SectionIsSelected} ${SectionAutostart}
    ReadRegStr $0 HKCU "${RUN_KEY}" "Gridlume"
    ${If} $0 != ""
      ExecWait '"$INSTDIR\gridlume.exe" --autostart off'
    ${EndIf}
  ${EndIf}
  ; A copy that ran before the install runs again, in the tray as it likely was.
  ${If} $WasRunning == 1
    Exec '"$INSTDIR\gridlume.exe" --hidden'
  ${EndIf}
SectionEnd

Function .onInit
  ; Installing over an earlier version keeps its choice of starting at sign-in.
  ReadRegStr $0 HKCU "${UNINSTALL_KEY}" "DisplayVersion"
  ${If} $0 != ""
    ReadRegStr $1 HKCU "${RUN_KEY}" "Gridlume"
    ${If} $1 == ""
      !insertmacro UnselectSection ${SectionAutostart}
    ${EndIf}
  ${EndIf}
FunctionEnd

Section "Uninstall"
  SetShellVarContext current
  !insertmacro QuitRunningCopy
  ; The program takes its own Run value away (and leaves one that is not its own).
  ReadRegStr $0 HKCU "${RUN_KEY}" "Gridlume"
  ${If} $0 != ""
    ExecWait '"$INSTDIR\gridlume.exe" --autostart off'
  ${EndIf}
  Delete "$SMPROGRAMS\Gridlume.lnk"
  Delete "$INSTDIR\gridlume.exe"
  Delete "$INSTDIR\README.md"
  Delete "$INSTDIR\LICENSE"
  Delete "$INSTDIR\THIRD-PARTY-NOTICES"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  ; The fonts as the program drew them, kept to open its window sooner.
  RMDir /r "$LOCALAPPDATA\Gridlume\fonts"
  RMDir "$LOCALAPPDATA\Gridlume"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
