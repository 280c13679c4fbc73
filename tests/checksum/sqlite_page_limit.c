/* A SQLite extension that the tests load through the SQLite ODBC driver's
   LoadExt option: it lets the database grow by two pages at most beyond what it
   holds when the connection opens (PRAGMA max_page_count), so that writing more
   fails with SQLITE_FULL as on a full disk, without a full file system. */
#include <sqlite3ext.h>
SQLITE_EXTENSION_INIT1

#include <stdio.h>

int sqlite3_extension_init(sqlite3* db, char** error, const sqlite3_api_routines* api) {
  (void)error;
  SQLITE_EXTENSION_INIT2(api);
  sqlite3_stmt* count = NULL;
  int pages = 0;
  if (sqlite3_prepare_v2(db, "PRAGMA page_count", -1, &count, NULL) == SQLITE_OK && sqlite3_step(count) == SQLITE_ROW)
    pages = sqlite3_column_int(count, 0);
  sqlite3_finalize(count);
  char limit[64];
  snprintf(limit, sizeof limit, "PRAGMA max_page_count = %d", pages + 2);
  return sqlite3_exec(db, limit, NULL, NULL, NULL);
}
