// The progress codes a script run reports to its front end (IRunFrontEnd), and the
// window message that carries them to the progress dialog.
#pragma once

#include "platform/window.h"

// Codes of the progress message (WM_USER, code in the first parameter, 0 in the
// second), sent by the worker with the blocking send.
constexpr unsigned PROGRESS_MESSAGE = WM_USER;
constexpr int PROGRESS_STATEMENT = 1;
constexpr int PROGRESS_SUCCEEDED = 2;
constexpr int PROGRESS_FAILED = 3;
constexpr int PROGRESS_ABORTED = 4;
constexpr int PROGRESS_STARTED = 5;
constexpr int PROGRESS_FINISHED = 6;
// Sent when the run cannot be carried out (the worker cannot open or read on the
// script, or the connection is lost) and ends without PROGRESS_FINISHED, so the
// dialog can be closed (and closes itself in unattended mode).
constexpr int PROGRESS_RUN_FAILED = 7;
