#include "editor/editor.h"

#include "host/host.h"

UserRecord EditRecord;
int16_t CurrentRecord;
int CurrentPage = 1;
int CurrentField = 1;
bool RecordModified;
bool SearchActive;
char SearchText[41];
uint32_t ListTop;

void ResetSystemState() {
  SearchActive = false;
  SearchText[0] = 0;
}

int TorvexEntry(uint16_t, uint16_t, uint16_t) {
  RunMainMenu();
  return 0;
}

void RunMainMenu() { ExitToHost(); }
void RunEditor() {}
