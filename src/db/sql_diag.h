#pragma once

#include <cstdint>

#include "platform/cstring.h"

// The diagnostics of one database call.
struct CSqlDiag {
  int32_t sqlCode = 0;  // the driver's native error code
  CString sqlState;     // 5-character SQLSTATE
  CString sqlMsg;       // message, at most 511 characters
};
