// What a script run needs of whoever shows it (the progress dialog): the runner
// reports its progress and asks about a failed statement through this interface,
// so run/ knows nothing of the dialogs.
#pragma once

#include "run/script_execution.h"
#include "script/script_statement.h"

class IRunFrontEnd {
 public:
  enum class FailureAnswer { Continue, Abort };

  // One progress code (run/progress_messages.h), from the worker thread; returns once
  // the front end has handled it.
  virtual void ReportProgress(int code) = 0;
  // A statement failed in an interactive run (already logged); from the worker
  // thread, which waits for the answer. The front end may execute corrections
  // through `execution` meanwhile.
  virtual FailureAnswer AskAboutFailure(CScriptExecution& execution, const CScriptStatement& statement) = 0;

 protected:
  ~IRunFrontEnd() = default;
};
