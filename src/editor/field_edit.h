// Field editing behind Enter.
#pragma once

// Edits CurrentField of CurrentPage in EditRecord (RecordModified is set by
// the loop before). True when the page must be drawn again.
bool EditCurrentField();
