; The Windows installer: per user, no administrator rights, Chinese texts.
; makensis -DVERSION=... -DSOURCE=<the program's folder> -DOUTFILE=... installer.nsi
; Silent with /S; the uninstaller too. /ROOMFILE=path copies a school's room
; file to %PROGRAMDATA%\kousuan\room.conf, where the program looks first, for a
; silent roll-out to a computer room; the uninstaller leaves it there.
Unicode true
Target amd64-unicode
RequestExecutionLevel user
SetCompressor /SOLID lzma
SetDateSave off
ManifestDPIAware true

!define TITLE "小学整数加减练习"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\kousuan"

Name "${TITLE}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\kousuan"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${TITLE} ${VERSION}"
VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=2052 "ProductName" "${TITLE}"
VIAddVersionKey /LANG=2052 "FileDescription" "${TITLE} 安装程序"
VIAddVersionKey /LANG=2052 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=2052 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=2052 "LegalCopyright" "GNU GPL 3 or later"

!include "MUI2.nsh"
!include "FileFunc.nsh"
!include "LogicLib.nsh"
!define MUI_ICON "kousuan.ico"
!define MUI_UNICON "kousuan.ico"
!define MUI_FINISHPAGE_RUN "$INSTDIR\kousuan.exe"
!insertmacro MUI_PAGE_LICENSE "${SOURCE}\LICENSE"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "SimpChinese"

Section
  SetShellVarContext current
  SetOutPath "$INSTDIR"
  File /r "${SOURCE}\*.*"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateShortcut "$SMPROGRAMS\${TITLE}.lnk" "$INSTDIR\kousuan.exe" "" "$INSTDIR\kousuan.exe" 0
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${TITLE}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\kousuan.exe,0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "kousuan"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1

  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/ROOMFILE=" $R1
  ${IfNot} ${Errors}
    ${IfNot} ${FileExists} "$R1"
      MessageBox MB_ICONSTOP "找不到机房配置文件 $R1。" /SD IDOK
      SetErrorLevel 2
      Abort
    ${EndIf}
    ; $APPDATA of all users is %PROGRAMDATA%.
    SetShellVarContext all
    CreateDirectory "$APPDATA\kousuan"
    ClearErrors
    CopyFiles /SILENT "$R1" "$APPDATA\kousuan\room.conf"
    ${If} ${Errors}
      MessageBox MB_ICONSTOP "机房配置文件不能复制到 $APPDATA\kousuan\room.conf。" /SD IDOK
      SetErrorLevel 2
      Abort
    ${EndIf}
    SetShellVarContext current
  ${EndIf}
SectionEnd

Section "Uninstall"
  SetShellVarContext current
  Delete "$SMPROGRAMS\${TITLE}.lnk"
  ; Only what the installer put there: the folder may hold other files.
  ; The room file under %PROGRAMDATA% is the school's, and stays.
  !include "${FILELIST}"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
