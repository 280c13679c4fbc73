/* Ids of the dialog resources and the string table; shared by the C++ code and the
   resource script, so plain preprocessor definitions for the resource compiler. */
#pragma once

#ifndef RC_INVOKED
/* The string ids, named where their texts stand (strings.def). */
enum StringId : unsigned {
#define TOLVEX_STRING(name, id, text) name = id,
#define TOLVEX_TEXT(name, id, german, english) name = id,
#include "strings.def"
#undef TOLVEX_TEXT
#undef TOLVEX_STRING
};
#endif

#define IDD_PROGRESS 101
#define IDD_ERROR 102
#define IDD_ASK_ABORT 103

/* Controls of both dialogs */
#define IDC_DB_TYPE 1018
#define IDC_SCRIPT_FILE 1019
/* Controls of the progress dialog */
#define IDC_PROGRESS_LIST 1002
#define IDC_PROGRESS_LINE 1020
#define IDC_PROGRESS_BAR 1021
/* The labels of both dialogs, and the error dialog's of the correction */
#define IDC_LABEL_DB_TYPE 1040
#define IDC_LABEL_SCRIPT_FILE 1041
#define IDC_LABEL_LINE 1042
#define IDC_LABEL_SQLCODE 1043
#define IDC_LABEL_SQLSTATE 1044
#define IDC_LABEL_SQLMSG 1045
#define IDC_LABEL_CORRECTION_SQLCODE 1046
#define IDC_LABEL_CORRECTION_SQLSTATE 1047
#define IDC_LABEL_CORRECTION_SQLMSG 1048
/* The abort question. */
#define IDC_QUESTION 1030
/* Controls of the error dialog: the failed statement, then the correction */
#define IDC_STATEMENT 1008
#define IDC_SQLCODE 1009
#define IDC_SQLSTATE 1010
#define IDC_SQLMSG 1011
#define IDC_LINE 1016
#define IDC_CORRECTION 1007
#define IDC_EXECUTE 1012
#define IDC_CORRECTION_SQLCODE 1013
#define IDC_CORRECTION_SQLSTATE 1014
#define IDC_CORRECTION_SQLMSG 1015
