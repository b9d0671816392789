#pragma once
// Key encodings of the index formats, and the date arithmetic they need.
// NTX keys are text (numbers as STR with a digit complement for negatives,
// dates as DTOS); CDX/IDX keys are bytes that sort with memcmp (numbers and
// dates as transformed big-endian doubles).
#include <cstdint>
#include <string>

#include "engine/bytes.h"
#include "engine/expr.h"

namespace dbf {

namespace keys {

// Gregorian date <-> Julian day number. 0 is the empty date.
int32_t julianFromYmd(int y, int m, int d);
void ymdFromJulian(int32_t jdn, int& y, int& m, int& d);
// DTOS text "YYYYMMDD", 8 blanks for the empty date.
ByteString dtos(int32_t jdn);
// Parses DTOS text; blanks give 0. False when the text is not a date.
bool parseDtos(ByteView text, int32_t& jdn);

// STR(value, width, decimals) as xBase prints it: right-aligned, rounded,
// all '*' when it does not fit.
ByteString str(double value, int width, int decimals);

// Clipper's numeric key: STR text, leading blanks and the sign made to sort.
ByteString ntxNumber(double value, int width, int decimals);
double ntxNumberValue(ByteView key);

// FoxPro's 8-byte numeric key.
ByteString cdxDouble(double value);
double cdxDoubleValue(ByteView key);

// Visual FoxPro's own keys for a tag on a bare I, Y or T field (a key on
// any other expression of those fields is an ordinary numeric or date key):
// an integer is 4 bytes, big-endian with the sign bit turned round; a
// currency is its 64-bit count of ten-thousandths the same way, 8 bytes; a
// datetime is the double Julian day + milliseconds / 86,400,000 encoded as
// cdxDouble (day 0, the empty datetime, gives 0).
ByteString vfpInteger(int32_t value);
int32_t vfpIntegerValue(ByteView key);
ByteString vfpCurrency(int64_t tenThousandths);
int64_t vfpCurrencyValue(ByteView key);
ByteString vfpDateTime(int32_t julianDay, uint32_t milliseconds);

// A key value in the byte form of an index of the given family.
// ntx: true for NTX text keys, false for CDX/IDX binary keys.
// Character values are padded with blanks or cut to keyLength.
ByteString encode(const KeyValue& v, bool ntx, int keyLength, int decimals);

}  // namespace keys
}  // namespace dbf
