// The user record's fields as text for the command line and its files:
// one name per field (record/fields.h), the same in every format.
//   numbers   decimal
//   texts     UTF-8 (stored as CP437)
//   dates     ISO 8601, 2026-12-22; the empty date 00/00/00 is empty (null in JSON)
//   times     23:59:59
//   flags     the 32-character form, ABC-E..., '-' for a clear flag (input also
//             takes just the set letters and digits, in any order)
//   user_flags  the names of the set option bits, comma-separated (an array in JSON)
//   named     sex, log_level and the like by the screens' names (or their number)
// The password and the reserved bytes are never output.
#pragma once
#include <string>
#include <vector>

#include "formats/user_record.h"
#include "record/fields.h"

// A column of the output: the record's place from 1 ("record", field null)
// or a field.
struct Column {
  const char* name;
  const RecordField* field;
};
// "record" and every field but the password and the reserved bytes.
const std::vector<Column>& ExportColumns();
// The column of that name (also "password" and the reserved fields are
// found, so that they can be refused by name); null when there is none.
const Column* FindColumn(const std::string& name);
bool Exportable(const RecordField& f);
// The names of a field's values, the screens' own (sex, date_format,
// log_level, check_mail, check_new_files, rip_font); null for other fields.
struct NamedValues {
  const char* const* names;
  int count;
};
const NamedValues* FieldNames(const RecordField& f);

struct FieldValue {
  std::string text;
  bool null = false;    // the empty date
  bool number = false;  // a JSON number
  bool list = false;    // user_flags: a JSON array of the comma-separated names
};
FieldValue EncodeField(const UserRecord& record, int32_t position, const Column& column);
// The same text appended to out, with no string of its own (an export
// writes every field of every user); what JSON makes of it.
enum class ValueShape { Text, Number, Null, List };
ValueShape AppendField(std::string& out, const UserRecord& record, int32_t position, const Column& column);

// Stores the text as the field's value in the record; a text equal to what
// the record holds now leaves its bytes as they are (so that odd values
// another program stored come back unchanged). Empty, or why the value is bad.
std::string DecodeField(const std::string& text, bool null, const RecordField& field, UserRecord& record);

// Parses names of user flags (comma-separated, or bitN) into a mask.
bool ParseUserFlags(const std::string& text, uint32_t& mask, std::string& error);
// Access flags, 32-character form or set letters.
bool ParseFlagLetters(const std::string& text, uint32_t& flags, std::string& error);
// An ISO date; empty is the empty date.
bool ParseIsoDate(const std::string& text, RecordDate& date, std::string& error);
std::string IsoDate(const RecordDate& date);
bool ValidDate(const RecordDate& date);
// UTF-8 into CP437; false when a character is not in CP437 (or a NUL).
bool ToCp437(const std::string& utf8, std::string& out, std::string& error);
std::string FromCp437(const char* bytes, size_t count);
