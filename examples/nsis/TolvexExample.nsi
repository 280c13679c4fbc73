; Example installer for the Tolvex plug-in.
;
; It updates the database of a web application with an SQL script and then records
; the checksums of the application's script files. Build it with makensis after
; copying Tolvex.dll into your NSIS folder's Plugins\x86-ansi (this script is an ANSI
; installer; for the Unicode plug-ins say "Unicode true" instead, see the README).
;
; Interactive:   VarellionSetup.exe
; Silent:        VarellionSetup.exe /S /DBPASSWORD=secret
;   A silent install runs the script unattended: failed statements are only logged
;   and the progress dialog closes itself. (The dialog is still shown, with no owner.)

!ifndef UNICODE_INSTALLER
Unicode false
!endif

; Checks update.sql while the installer is built, with the plug-in's own script
; reader: tolvex-check prints FILE:LINE: error|warning: TEXT and exits with 1 when
; statements would be lost (text without ";", a literal that never closes), so a
; broken script fails the build instead of an installation. The release puts it in
; Bin\tolvex-check.exe of the NSIS folder; build with -DTOLVEX_CHECK=PATH for
; another (add --werror to fail on warnings too).
!ifndef TOLVEX_CHECK
!define TOLVEX_CHECK "${NSISDIR}\Bin\tolvex-check.exe"
!endif
!system '"${TOLVEX_CHECK}" "update.sql"' = 0

!include "LogicLib.nsh"
!include "FileFunc.nsh"

Name "Varellion"
OutFile "VarellionSetup.exe"
InstallDir "$PROGRAMFILES\Varellion"
RequestExecutionLevel admin

Page directory
Page instfiles

; The database: an ODBC data source set up beforehand, of one of the types
; DB400, ORACLE, SQLSERVER, MSSQL or MYSQL.
!define DB_TYPE "MYSQL"
!define DB_SOURCE "varellion"
!define DB_USER "varellion"
; Schemas (or users) that statements with %SCHEMA% or %USER% are run for.
!define DB_NAMES "VAR01;VAR02"

Var DbPassword
Var Unattended
Var Result

Function .onInit
  ; The password comes from the command line or from a page of your own; never
  ; write it into the installer.
  ${GetParameters} $0
  ${GetOptions} $0 "/DBPASSWORD=" $DbPassword
  StrCpy $Unattended 0
  ${If} ${Silent}
    StrCpy $Unattended 1
  ${EndIf}
FunctionEnd

Section "Datenbank aktualisieren"
  SetOutPath "$INSTDIR\sql"
  File "update.sql"

  ; Parameters in this order: type, data source, user, password, name list,
  ; schema only (1: only statements with %SCHEMA%), script, log file,
  ; ignore duplicate keys (1: on), unattended (1: on).
  Tolvex::Tolvex "${DB_TYPE}" "${DB_SOURCE}" "${DB_USER}" $DbPassword "${DB_NAMES}" 0 \
      "$INSTDIR\sql\update.sql" "$INSTDIR\install.log" 0 $Unattended
  Pop $Result

  ; "OK", "ERROR: Abbruch" (the user aborted) or
  ; "ERROR: Funktion kann nicht durchgefuehrt werde" (script missing, type not
  ; supported or no connection; the reason is in the log).
  ${If} $Result != "OK"
    DetailPrint "Tolvex: $Result"
    MessageBox MB_ICONSTOP "Die Datenbank wurde nicht aktualisiert ($Result).$\nSiehe $INSTDIR\install.log" /SD IDOK
    Abort
  ${EndIf}
SectionEnd

Section "Scriptpruefsummen"
  ; Records every .php, .js, .tpl, .inc, .htm and .html file below the PHP folder
  ; in the tables ZPH000CHK and ZPH000LOG (their DDL is in the ddl folder).
  Tolvex::FileCsm "${DB_TYPE}" "${DB_SOURCE}" "${DB_USER}" $DbPassword \
      "$INSTDIR\htdocs\varellion\varellion_php" "$INSTDIR\install.log"
  Pop $Result
  ${If} $Result != "OK"
    DetailPrint "Tolvex: $Result"
  ${EndIf}
SectionEnd
