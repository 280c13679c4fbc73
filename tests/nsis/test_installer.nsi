; Test installer: reads the plug-in call and its parameters from params.txt beside
; it (first line the function, then one parameter per line), calls Tolvex through
; the plug-in and writes the popped result, what lay below it and what IfErrors
; saw after the call ("errors" or "no errors") to result.txt.
; With details.txt beside it, the call runs under the SetDetailsPrint mode that
; file names (both, listonly, textonly or none), between the details lines
; "Vor dem Aufruf" and "Nach dem Aufruf"; the installer then stays open while
; hold.txt is there, so that its details list can be read.
; Compiled with -DTARGET=x86-ansi|x86-unicode|amd64-unicode -DPLUGIN_DIR=...
; -DOUT_FILE=... and, for a silent install, -DSILENT; -DLANGUAGE=English makes
; an English installer (German by default), which hands the plug-in its $LANGUAGE.
; An ANSI installer reads and writes its files in the ANSI code page, a Unicode
; one in UTF-16LE (no byte order mark), so that texts the code page lacks reach
; the plug-in as they are.
!if "${TARGET}" == "x86-ansi"
Unicode false
!else
Unicode true
!endif
Target ${TARGET}
!addplugindir "${PLUGIN_DIR}"
!ifdef NSIS_UNICODE
!define READ_LINE FileReadUTF16LE
!define WRITE_TEXT FileWriteUTF16LE
!else
!define READ_LINE FileRead
!define WRITE_TEXT FileWrite
!endif
!ifndef LANGUAGE
!define LANGUAGE German
!endif
LoadLanguageFile "${NSISDIR}\Contrib\Language files\${LANGUAGE}.nlf"
Name "TolvexTest"
; One caption in every language: the tests find the window by it.
Caption "TolvexTest Setup"
OutFile "${OUT_FILE}"
RequestExecutionLevel user
ShowInstDetails show
AutoCloseWindow true
!ifdef SILENT
SilentInstall silent
!endif
InstallDir "$TEMP\TolvexTest"
Page instfiles

Var Params
Var DetailsMode

; Reads the next line of params.txt without its line end into $R0. A line longer
; than the installer's strings (NSIS_MAX_STRLEN - 1 characters) is cut there as
; the installer cuts every text; the rest of the line is passed over.
Function ReadParam
  ClearErrors
  ${READ_LINE} $Params $R0
  StrCpy $R1 $R0 1 -1
  StrCmp $R1 "$\n" strip
  rest:
    ${READ_LINE} $Params $R2
    IfErrors strip
    StrCpy $R1 $R2 1 -1
    StrCmp $R1 "$\n" 0 rest
  strip:
    StrCpy $R1 $R0 1 -1
    StrCmp $R1 "$\n" 0 +3
      StrCpy $R0 $R0 -1
      Goto strip
    StrCmp $R1 "$\r" 0 +3
      StrCpy $R0 $R0 -1
      Goto strip
FunctionEnd

!macro POP_PARAM reg
  Call ReadParam
  StrCpy ${reg} $R0
!macroend

; SetDetailsPrint takes its mode as a word of the script, not from a variable.
Function DetailsBeforeCall
  StrCmp $DetailsMode "" done
  DetailPrint "Vor dem Aufruf"
  StrCmp $DetailsMode "listonly" 0 +2
    SetDetailsPrint listonly
  StrCmp $DetailsMode "textonly" 0 +2
    SetDetailsPrint textonly
  StrCmp $DetailsMode "none" 0 +2
    SetDetailsPrint none
  done:
FunctionEnd

Section
  StrCpy $DetailsMode ""
  IfFileExists "$EXEDIR\details.txt" 0 +5
    FileOpen $Params "$EXEDIR\details.txt" r
    Call ReadParam
    StrCpy $DetailsMode $R0
    FileClose $Params
  FileOpen $Params "$EXEDIR\params.txt" r
  !insertmacro POP_PARAM $0
  StrCmp $0 "FileCsm" filecsm
  !insertmacro POP_PARAM $1
  !insertmacro POP_PARAM $2
  !insertmacro POP_PARAM $3
  !insertmacro POP_PARAM $4
  !insertmacro POP_PARAM $5
  !insertmacro POP_PARAM $6
  !insertmacro POP_PARAM $7
  !insertmacro POP_PARAM $8
  !insertmacro POP_PARAM $9
  !insertmacro POP_PARAM $R9
  FileClose $Params
  Push "below"
  Call DetailsBeforeCall
  ClearErrors
  Tolvex::Tolvex $1 $2 $3 $4 $5 $6 $7 $8 $9 $R9
  Goto done
  filecsm:
  !insertmacro POP_PARAM $1
  !insertmacro POP_PARAM $2
  !insertmacro POP_PARAM $3
  !insertmacro POP_PARAM $4
  !insertmacro POP_PARAM $5
  !insertmacro POP_PARAM $6
  FileClose $Params
  Push "below"
  Call DetailsBeforeCall
  ClearErrors
  Tolvex::FileCsm $1 $2 $3 $4 $5 $6
  done:
  StrCpy $R5 "no errors"
  IfErrors 0 +2
    StrCpy $R5 "errors"
  SetDetailsPrint both
  StrCmp $DetailsMode "" +2
    DetailPrint "Nach dem Aufruf"
  ; The result, then what lay below it: the call must leave exactly one node.
  Pop $R2
  Pop $R3
  FileOpen $R4 "$EXEDIR\result.txt" w
  ${WRITE_TEXT} $R4 "$R2$\n$R3$\n$R5$\n"
  FileClose $R4
  hold:
    IfFileExists "$EXEDIR\hold.txt" 0 +3
    Sleep 100
    Goto hold
SectionEnd
