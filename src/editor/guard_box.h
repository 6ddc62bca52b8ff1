// The record guard, as the editor runs it before leaving a modified record.
#pragma once

// Refuses users on line on another node with a box, otherwise asks Save or
// Cancel and stores EditRecord on Save.
void GuardRecord();
