// The editor's state and command loop.
#pragma once
#include <cstdint>

#include "record/edit_state.h"

extern bool SearchActive;
extern char SearchText[41];
extern uint32_t ListTop;

// Back to the state of a freshly loaded system (search cleared), for the
// tests and fuzzers that run the editor many times in one process.
void ResetSystemState();
// The title screen, terminal test and main menu, until Q ends the run.
void RunMainMenu();
// The editor's command loop; returns on Q.
void RunEditor();
