#include "editor/pages.h"

int PageFieldCount(int page) { return page == 1 ? 31 : page == 2 ? 38 : 16; }
void DrawRecordPage() {}
void GotoMarker() {}
