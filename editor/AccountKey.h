#pragma once
// The control key of a 20-digit Russian bank account number: the BIC's share
// of the control sum and the keyed account text. Qt-free.
#include <optional>
#include <string>
#include <string_view>

namespace orv {

enum class BicCheck { Ok, TooShort, NotDigits };

// A BIC is at least 9 characters, all of them digits, and reads as a 32-bit
// signed number.
BicCheck CheckBic(std::string_view bic);

// The BIC's part of the control sum (0..27) from characters 7 to 9, or "0"
// and characters 5 and 6 when those are "000". The BIC must have passed
// CheckBic.
int BicPartialSum(std::string_view bic);

// The value to write back for one field value (trimmed here): an empty value
// and a number shorter than 20 characters come back as they are; a longer
// one gets its control digit (character 9) from the 20 account digits and
// the BIC part, characters from 21 on stay as they were. Nothing (the record
// is refused) when the value is no number or one of characters 1 to 20 is
// not a digit (a sign, a decimal point, an exponent).
std::optional<std::string> KeyAccount(std::string_view value, int bicPart);

}  // namespace orv
