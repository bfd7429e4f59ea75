// Ctrl-C, Ctrl-Break and closing the console window end a session cleanly instead of
// killing the process: the console control handler (which Windows runs on a thread of
// its own) only raises a flag and an event; the session sees them between commands,
// inside waits and at the prompt, closes the shutters, stops the device with saving,
// prints the final settings and the summary and closes its logs. Closing the window
// leaves a few seconds for that, so the handler holds the process until the stop is done.
#pragma once

#include <windows.h>

namespace lambda10::console::interrupt {

// Installs the handler (and takes Ctrl-C back in a process started in a new group).
void Install();
bool Requested();
// Set once an interruption came; for waits that should end with it.
HANDLE Event();
// "Ctrl-C", "Ctrl-Break", "the console window was closed", ...
const char* What();
// Sleeps `ms`; true when an interruption ended it early (or had come before).
bool Sleep(DWORD ms);
// The clean stop is over: a handler holding the process for it may let it end.
void Done();

}  // namespace lambda10::console::interrupt
