// The record guard, as the editor runs it before leaving a modified record.
#pragma once
#include <string>
#include <vector>

// Refuses users on line on another node with a box, otherwise asks Save or
// Cancel and stores EditRecord on Save.
void GuardRecord();
// A notice box over the page, in the frame of the on-line refusal, with
// these lines; any key closes it.
void ShowNotice(const std::vector<std::string>& lines);
