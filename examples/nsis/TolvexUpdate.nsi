; Example update installer for the Tolvex plug-in.
;
; It brings the application's database up to date, whatever version it is at: it
; calls Tolvex with every versioned script of the updates folder, oldest first, on
; every update. Each script begins with "--pragma once:ID", so it runs once per
; database and is passed over on later updates (see "Update installers: scripts
; that run once" in Docs\Tolvex\README.md). A new version adds a script with a new
; ID; an applied script is never changed.
; Build it in the release's Examples\Tolvex folder:  makensis TolvexUpdate.nsi
;
; Interactive:   VarellionUpdate.exe            (asks for the database password)
; Silent:        VarellionUpdate.exe /S /DBPASSWORD=secret

!include "LogicLib.nsh"
!include "FileFunc.nsh"
!include "nsDialogs.nsh"

; ---- Your database: as in TolvexExample.nsi ---------------------------------------
!ifndef DB_TYPE
!define DB_TYPE "MYSQL"
!endif
!ifndef DB_SOURCE
!define DB_SOURCE "varellion"
!endif
!ifndef DB_USER
!define DB_USER "varellion"
!endif
!ifndef DB_NAMES
!define DB_NAMES "VAR01;VAR02"
!endif

; Every script is checked while the installer is built; an ID out of place or not
; allowed is an error.
!include "TolvexCheck.nsh"
!system '"${TOLVEX_CHECK}" --type ${DB_TYPE} "updates/2.3.0.sql" "updates/2.4.0.sql" "updates/2.5.0.sql"' = 0

Name "Varellion Update"
OutFile "VarellionUpdate.exe"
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
  ${GetParameters} $0
  ${GetOptions} $0 "/DBPASSWORD=" $DbPassword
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

; Runs one versioned script. "OK": applied now, or applied before and passed over
; (the log says which). Anything else stops the update, so that no later version's
; script runs on a database that lacks an earlier one: a changed applied script
; ("ERROR: Funktion kann nicht durchgefuehrt werde"), an abort, a failure.
!macro ApplyUpdate SCRIPT
  ClearErrors
  Tolvex::Tolvex "${DB_TYPE}" "${DB_SOURCE}" "${DB_USER}" $DbPassword "${DB_NAMES}" 0 \
      "$INSTDIR\sql\${SCRIPT}" "$INSTDIR\update.log" 0 $Unattended
  Pop $Result
  ${If} $Result != "OK"
  ${OrIf} ${Errors}
    ; "OK" with the error flag: statements failed and were passed over; the script
    ; is recorded as failed and runs again on the next update.
    DetailPrint "Tolvex: ${SCRIPT}: $Result"
    MessageBox MB_ICONSTOP "Die Datenbank wurde nicht vollstaendig aktualisiert (${SCRIPT}: $Result).$\nSiehe $INSTDIR\update.log" /SD IDOK
    Abort
  ${EndIf}
!macroend

Section "Datenbank aktualisieren"
  SetOutPath "$INSTDIR\sql"
  File "updates\2.3.0.sql"
  File "updates\2.4.0.sql"
  File "updates\2.5.0.sql"
  !insertmacro ApplyUpdate "2.3.0.sql"
  !insertmacro ApplyUpdate "2.4.0.sql"
  !insertmacro ApplyUpdate "2.5.0.sql"
SectionEnd
