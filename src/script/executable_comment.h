// MariaDB's and MySQL's executable comments: "/*!" with an optional version
// number, a text and "*/" runs the text on a server of that version or later;
// "/*M!" the same on MariaDB only. mysqldump writes whole statements this way.
#pragma once

#include <string>

#include "platform/cstring.h"

// The server's version as MariaDB and MySQL compare it with a comment's number:
// "10.11.19-MariaDB-0+deb12u1" is 101119, "8.0.33" is 80033; 0 when unknown.
long ServerVersionNumber(const std::string& dbmsVersion);

// When `text` is nothing but one executable comment (white space around it aside)
// that a server of `serverVersion` (MariaDB: `mariaDb`) runs, and its inner text is
// a statement that returns rows (SELECT, SHOW, CALL, ...), that inner text, which
// the server would run in its place; otherwise `text` itself. MariaDB's driver
// takes such a statement for one without rows and leaves the rows a SELECT inside
// returns unread on the connection, which then falls out of step.
CString UnwrapExecutableComment(const CString& text, long serverVersion, bool mariaDb);
