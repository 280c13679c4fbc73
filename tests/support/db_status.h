// CDbStatus in test assertions: ASSERT_TRUE(tolvex_test::Ok(db.Connect(...))) prints
// the failure's diagnostics when it is one.
#pragma once

#include <gtest/gtest.h>

#include "db/db_status.h"

namespace tolvex_test {

inline ::testing::AssertionResult Ok(const CDbStatus& status) {
  if (status.Ok()) return ::testing::AssertionSuccess();
  const CSqlDiag& diag = status.Diag();
  return ::testing::AssertionFailure() << "failed: " << diag.sqlCode << " [" << diag.sqlState.GetString() << "] "
                                       << diag.sqlMsg.GetString();
}

}  // namespace tolvex_test
