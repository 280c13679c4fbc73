/* Ids of the string table and the dialog resources; shared by the C++ code and the
   resource script, so plain preprocessor definitions only. */
#pragma once

#define IDS_UNSUPPORTED_DB_TYPE 10001
#define IDS_HANDLE_ALLOCATION 10002
#define IDS_SCRIPT_STARTED 10003
#define IDS_SCRIPT_FINISHED 10004
#define IDS_SCRIPT_ABORTED 10005
#define IDS_SCRIPT_NOT_OPENED 10006
#define IDS_UNTERMINATED_TEXT 10007
#define IDS_THREAD_NOT_STARTED 10008
#define IDS_SCRIPT_NOT_READ 10020
#define IDS_NO_DIAGNOSTICS 10021
#define IDS_CONNECT_NO_DIAGNOSTICS 10022
#define IDS_NUL_IN_STATEMENT 10023
#define IDS_SCRIPT_UTF16 10024
#define IDS_CONNECTION_LOST 10025
#define IDS_CHECKSUMS_STARTED 61857
#define IDS_CHECKSUMS_FINISHED 61858

#define IDD_PROGRESS 101
#define IDD_ERROR 102

/* Controls of both dialogs */
#define IDC_DB_TYPE 1018
#define IDC_SCRIPT_FILE 1019
/* Controls of the progress dialog */
#define IDC_PROGRESS_LIST 1002
#define IDC_PROGRESS_LINE 1020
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
