; What the example installers share to build on Windows and on Linux: the checker
; for the host makensis runs on (TOLVEX_CHECK, unless given with -DTOLVEX_CHECK),
; and, on Linux, the release's plug-in folders beside the examples' folder for a
; release that was not unpacked into the NSIS folder.
!ifndef TOLVEX_CHECK
!ifdef NSIS_WIN32_MAKENSIS
!define TOLVEX_CHECK "${NSISDIR}\Bin\tolvex-check.exe"
!else if /FileExists "${NSISDIR}/Bin/tolvex-check"
!define TOLVEX_CHECK "${NSISDIR}/Bin/tolvex-check"
!else
!define TOLVEX_CHECK "${__FILEDIR__}/../../Bin/tolvex-check"
!endif
!endif
!ifndef NSIS_WIN32_MAKENSIS
!addplugindir /x86-ansi "${__FILEDIR__}/../../Plugins/x86-ansi"
!addplugindir /x86-unicode "${__FILEDIR__}/../../Plugins/x86-unicode"
!addplugindir /amd64-unicode "${__FILEDIR__}/../../Plugins/amd64-unicode"
!endif
