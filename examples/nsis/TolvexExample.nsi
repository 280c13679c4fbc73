; Example installer for the Tolvex plug-in.
;
; It installs a web application's PHP folder, updates the application's database
; with an SQL script and then records the checksums of the installed script files.
; Build it in the release's Examples\Tolvex folder, after unpacking the release into
; your NSIS folder:  makensis TolvexExample.nsi
; With makensis on Linux the release may also stay where it was unpacked: the
; plug-ins and the checker are then found beside this folder (!addplugindir below).
;
; It builds for every NSIS target as it is: a Unicode installer by default (NSIS
; 3.07 and later), an ANSI one with "Unicode false", a 64-bit one with
; "Target amd64-unicode". makensis takes Tolvex.dll from Plugins\<target>.
;
; Interactive:   VarellionSetup.exe            (asks for the database password)
; Silent:        VarellionSetup.exe /S /DBPASSWORD=secret
;   A silent install runs the script unattended and shows no window: failed
;   statements are only logged, nobody is asked, and the error flag tells.

!include "LogicLib.nsh"
!include "FileFunc.nsh"
!include "nsDialogs.nsh"

; ---- Your database --------------------------------------------------------------
; An ODBC data source set up beforehand (see Docs\Tolvex\README.md), of one of the
; types DB400, ORACLE, SQLSERVER, MSSQL, MYSQL, SQLITE or POSTGRESQL. Change the values here
; (or give them to makensis, e.g. -DDB_TYPE=ORACLE).
!ifndef DB_TYPE
!define DB_TYPE "MYSQL"
!endif
!ifndef DB_SOURCE
!define DB_SOURCE "varellion"
!endif
!ifndef DB_USER
!define DB_USER "varellion"
!endif
; Schemas (or users) that statements with %SCHEMA% or %USER% are run for.
!ifndef DB_NAMES
!define DB_NAMES "VAR01;VAR02"
!endif

; Checks update.sql while the installer is built, with the plug-in's own script
; reader as the run of the type DB_TYPE reads it (--type): tolvex-check prints
; FILE:LINE: error|warning: TEXT and exits with 1 when statements would be lost
; (text without ";", a literal that never closes, a command of the database's own
; client), so a broken script fails the build instead of an installation. The
; release has it for both hosts of makensis: Bin\tolvex-check.exe for Windows and
; Bin/tolvex-check for Linux (x86-64), in the NSIS folder or beside this folder;
; build with -DTOLVEX_CHECK=PATH for another (add --werror to fail on warnings too).
!include "TolvexCheck.nsh"
!system '"${TOLVEX_CHECK}" --type ${DB_TYPE} "update.sql"' = 0

Name "Varellion"
OutFile "VarellionSetup.exe"
InstallDir "$PROGRAMFILES\Varellion"
RequestExecutionLevel admin
ShowInstDetails show

Page directory
Page custom PasswordPage PasswordPageLeave
Page instfiles

Var DbPassword
Var PasswordField
Var Unattended
Var Result

Function .onInit
  ; The password is asked for on a page, or given on the command line of a silent
  ; install; it is never written into the installer.
  ${GetParameters} $0
  ${GetOptions} $0 "/DBPASSWORD=" $DbPassword
  ; Nobody can answer the error dialog of a silent install (the plug-in runs a
  ; silent install unattended in any case; saying so keeps the script plain).
  StrCpy $Unattended 0
  ${If} ${Silent}
    StrCpy $Unattended 1
  ${EndIf}
FunctionEnd

Function PasswordPage
  nsDialogs::Create 1018
  Pop $0
  ${If} $0 == error
    Abort
  ${EndIf}
  ${NSD_CreateLabel} 0 0 100% 24u "Kennwort des Datenbankbenutzers ${DB_USER} fuer die Datenquelle ${DB_SOURCE}:"
  Pop $0
  ${NSD_CreatePassword} 0 28u 60% 12u $DbPassword
  Pop $PasswordField
  ${NSD_SetFocus} $PasswordField
  nsDialogs::Show
FunctionEnd

Function PasswordPageLeave
  ${NSD_GetText} $PasswordField $DbPassword
  ${If} $DbPassword == ""
    MessageBox MB_ICONEXCLAMATION "Bitte das Kennwort eingeben."
    Abort
  ${EndIf}
FunctionEnd

Section "Anwendung"
  SetOutPath "$INSTDIR\htdocs\varellion\varellion_php"
  File /r "varellion_php\*.*"
SectionEnd

Section "Datenbank aktualisieren"
  SetOutPath "$INSTDIR\sql"
  File "update.sql"

  ; Parameters in this order: type, data source, user, password, name list,
  ; schema only (1: only statements with %SCHEMA%), script, log file,
  ; ignore duplicate keys (1: on), unattended (1: on).
  ClearErrors
  Tolvex::Tolvex "${DB_TYPE}" "${DB_SOURCE}" "${DB_USER}" $DbPassword "${DB_NAMES}" 0 \
      "$INSTDIR\sql\update.sql" "$INSTDIR\install.log" 0 $Unattended
  Pop $Result

  ; "OK", "ERROR: Abbruch" (the user aborted) or "ERROR: Funktion kann nicht
  ; durchgefuehrt werde" (script missing or unreadable, type not supported, no
  ; connection or a lost one; the reason is in the log).
  ${If} $Result != "OK"
    DetailPrint "Tolvex: $Result"
    MessageBox MB_ICONSTOP "Die Datenbank wurde nicht aktualisiert ($Result).$\nSiehe $INSTDIR\install.log" /SD IDOK
    Abort
  ${EndIf}
  ; "OK" with the error flag set: the script ran to its end, but statements failed
  ; and were passed over (logged, or "Weiter" in the error dialog).
  ${If} ${Errors}
    DetailPrint "Tolvex: nicht alle Statements wurden ausgefuehrt, siehe $INSTDIR\install.log"
  ${EndIf}
SectionEnd

Section "Scriptpruefsummen"
  ; Records every .php, .js, .tpl, .inc, .htm and .html file below the PHP folder
  ; in the tables ZPH000CHK and ZPH000LOG (their DDL is in the ddl folder).
  ClearErrors
  Tolvex::FileCsm "${DB_TYPE}" "${DB_SOURCE}" "${DB_USER}" $DbPassword \
      "$INSTDIR\htdocs\varellion\varellion_php" "$INSTDIR\install.log"
  Pop $Result
  ${If} $Result != "OK"
  ${OrIf} ${Errors}
    DetailPrint "Tolvex: Pruefsummen nicht vollstaendig erfasst ($Result), siehe $INSTDIR\install.log"
  ${EndIf}
SectionEnd
