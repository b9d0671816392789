#pragma once
// Encoding values into record buffers (the decoding side is public in
// table.h). Used by the table driver; the memo reference is written by the
// caller, who owns the memo file.
#include <cstdint>
#include <optional>
#include <string>

#include "engine/bytes.h"
#include "engine/field.h"
#include "engine/record.h"

namespace dbf::detail {

// Index of the _NullFlags field, -1 when there is none.
int nullFlagsIndex(const FieldList& fields);
bool testBit(const FieldList& fields, const uint8_t* rec, int bit);
void setBit(const FieldList& fields, uint8_t* rec, int bit, bool on);

// Block number held by a memo reference (10 ASCII digits or LE32). Throws
// ErrMemo for a reference that is not a number.
uint32_t memoBlock(const FieldDef& f, const uint8_t* rec);
void putMemoBlock(const FieldDef& f, uint8_t* rec, uint32_t block);

// While one lives (with a code page), engine messages show names and values
// of table text in that code page, as the grid shows them: error texts are
// UTF-8, table text is 866 or 1251. Without one, bytes outside printable
// ASCII show as "?" rather than as broken characters.
class MessageCodePage {
 public:
  explicit MessageCodePage(std::optional<CharType> ct);
  ~MessageCodePage();
  MessageCodePage(const MessageCodePage&) = delete;
  MessageCodePage& operator=(const MessageCodePage&) = delete;

 private:
  CharType ct_ = CharType::OEM;
  const CharType* prev_;
};

// Table bytes as a message shows them (control characters as "?").
std::string messageText(ByteView bytes);

// Each throws ErrFieldValue (buffer unchanged) when the value does not fit.
void encodeString(const FieldList& fl, uint8_t* rec, size_t i, ByteView value);
void encodeDouble(const FieldList& fl, uint8_t* rec, size_t i, double value);
void encodeInt(const FieldList& fl, uint8_t* rec, size_t i, int64_t value);
void encodeDate(const FieldList& fl, uint8_t* rec, size_t i, int32_t julian);
void encodeDateTime(const FieldList& fl, uint8_t* rec, size_t i, int32_t julian, int32_t ms);
void encodeBool(const FieldList& fl, uint8_t* rec, size_t i, bool value);
void encodeNull(const FieldList& fl, uint8_t* rec, size_t i);
void encodeBlank(const FieldList& fl, uint8_t* rec, size_t i);

// A record image for the decoders: the table's own getters use it without
// going through RecordSource's virtual calls. src answers memo values.
struct RecView {
  const FieldList& fl;
  const uint8_t* buf;
  const RecordSource* src;
};
ByteView v_Bytes(const RecView& rec, size_t i);
bool v_IsNull(const RecView& rec, size_t i);
ByteString v_Text(const RecView& rec, size_t i);
double v_Double(const RecView& rec, size_t i);
int64_t v_Int(const RecView& rec, size_t i);
int32_t v_Date(const RecView& rec, size_t i);
int32_t v_TimeMs(const RecView& rec, size_t i);
bool v_Bool(const RecView& rec, size_t i);
bool v_IsBlank(const RecView& rec, size_t i);

// Formats a decimal number text into an N/F slot of width len with dec
// decimals, rounding what lies past them; false when it does not fit.
// Accepts "-12.5", " 3", "1e3" (F).
bool formatNumber(ByteView text, uint32_t len, uint32_t dec, char* out);
// Whether field f holds the number text without losing a digit: N and F up
// to their decimals, Y four places, I none (trailing zeros count for
// nothing: 1.2300 fits N(10,2)), B as long as the double reads back the
// same. Every number text written into a field passes it: a value the field
// would round is refused (ErrFieldValue), never stored rounded. True for a
// text that is no number (the field's own check refuses that).
bool numberIsExact(const FieldDef& f, ByteView text);
// Strict parse of a number text (blanks around allowed); false when invalid.
bool parseNumber(ByteView text, double& value);

}  // namespace dbf::detail
