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
#define IDS_CHECKSUMS_STARTED 61857
#define IDS_CHECKSUMS_FINISHED 61858

#define IDD_PROGRESS 101
#define IDD_ERROR 102
