#pragma once

#include <atomic>
#include <cstdint>

#include "db/db_connection.h"
#include "log/run_log.h"
#include "platform/platform.h"
#include "platform/window.h"
#include "script/script_reader.h"

// One script run: prepared on the installer's thread, executed statement by
// statement in a worker thread that reports to the progress dialog.
class CScriptRunner {
 public:
  CScriptRunner() = default;
  virtual ~CScriptRunner();
  CScriptRunner(const CScriptRunner&) = delete;
  CScriptRunner& operator=(const CScriptRunner&) = delete;

  bool Prepare(CString dbType, CString dataSource, CString userName, CString password,
               CString nameList, bool schemaOnly, CString scriptFile, CRunLog* log,
               bool ignoreDuplicates, bool unattended);
  // Starts the worker; false (logged, run ended as aborted) when it cannot be created.
  bool Start(WindowHandle dialogWindow);
  // Asks the worker to abort and waits up to `seconds` (at least one pause) for its end.
  bool Stop(int seconds);
  // Waits until the worker thread has ended.
  void WaitForEnd();

  CString GetCurrentText() const;
  int32_t GetCurrentLine() const;
  bool IsRunning() const { return running.load(); }
  // The worker could not open the script: the run ended without its messages.
  bool OpenFailed() const { return openFailed.load(); }
  // Work of the script was not done although the run went on: a logged statement
  // failure (unattended, or passed over with "Weiter"), or text dropped at the end.
  bool LostWork() const { return lostWork.load(); }

  // The failure flow of one execution of `current`'s execText.
  bool ExecuteStatement();
  bool TryExecute(CScriptStatement* statement);
  bool IsIgnoredError(const CScriptStatement* statement, int32_t code) const;

 private:
  static void ThreadProcedure(void* self);
  void Run();
  void Abort();
  void Send(int code);
  static void SplitNames(const CString& nameList, CStringList& names);
  static void NormalisePlaceholder(CString& text, const char* placeholder);

  platform::CThread thread;
  std::atomic<bool> running{false};
  bool prepared = false;
  std::atomic<bool> abortRequested{false};
  std::atomic<bool> openFailed{false};
  std::atomic<bool> lostWork{false};  // written by the worker
  CDbConnection connection;
  CRunLog* log = nullptr;
  CScriptReader reader;
  CString dbType;
  CString dataSource;
  CString userName;
  CString password;
  CStringList names;
  bool schemaOnly = false;
  bool ignoreDuplicates = false;
  bool unattended = false;
  CString scriptFile;
  CString systemErrorText;
  WindowHandle dialogWindow = nullptr;
  CScriptStatement* current = nullptr;

  friend class CScriptRunnerTest;
};
