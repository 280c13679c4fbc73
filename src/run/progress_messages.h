// The progress codes a script run reports to its front end (IRunFrontEnd), and the
// window message that carries them to the progress dialog.
#pragma once

#include "platform/window.h"

// Codes of the progress message (WM_USER, code in the first parameter, 0 in the
// second), sent by the worker with the blocking send. Only the moments the dialog
// must see at once are sent: a statement that succeeds costs no hand-over, the
// dialog follows the runner's published line and share by its timer. Codes 1 and 2
// (before and after each execution) are no longer sent.
constexpr unsigned PROGRESS_MESSAGE = WM_USER;
constexpr int PROGRESS_FAILED = 3;
constexpr int PROGRESS_ABORTED = 4;
constexpr int PROGRESS_STARTED = 5;
constexpr int PROGRESS_FINISHED = 6;
// Sent when the run cannot be carried out (the worker cannot open or read on the
// script, or the connection is lost) and ends without PROGRESS_FINISHED, so the
// dialog can be closed (and closes itself in unattended mode).
constexpr int PROGRESS_RUN_FAILED = 7;
