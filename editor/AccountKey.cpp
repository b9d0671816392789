/*
 * Computes the control digit of a 20-digit bank account. CheckBic vets a BIC, and BicPartialSum
 * turns three of its digits into part of the control sum. KeyAccount adds the account's weighted
 * digits to that part and writes the control digit into character 9.
 */
#include "editor/AccountKey.h"

#include <cstdint>

namespace orv {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\0')) s.remove_suffix(1);
  return s;
}

// A decimal number as a user would type one: sign, digits with one "." or
// ",", an exponent.
bool isNumber(std::string_view s) {
  size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  size_t digits = 0;
  while (i < s.size() && isDigit(s[i])) ++i, ++digits;
  if (i < s.size() && (s[i] == '.' || s[i] == ',')) {
    ++i;
    while (i < s.size() && isDigit(s[i])) ++i, ++digits;
  }
  // Digits on either side of the separator count, so ".5" passes and "." fails.
  if (digits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    size_t exp = 0;
    while (i < s.size() && isDigit(s[i])) ++i, ++exp;
    if (exp == 0) return false;
  }
  return i == s.size();
}

}  // namespace

BicCheck CheckBic(std::string_view bic) {
  if (bic.size() < 9) return BicCheck::TooShort;
  int64_t v = 0;
  for (char c : bic) {
    if (!isDigit(c)) return BicCheck::NotDigits;
    v = v * 10 + (c - '0');
    // Stopping here keeps v from ever overflowing its 64 bits.
    if (v > INT32_MAX) return BicCheck::NotDigits;
  }
  return BicCheck::Ok;
}

int BicPartialSum(std::string_view bic) {
  std::string three(bic.substr(6, 3));
  // Example: BIC 044525000 ends in "000", so "025" is used: 0*7 + 2*1 + (5*3)%10 = 7.
  if (three == "000") three = std::string("0") + std::string(bic.substr(4, 2));
  static const int weights[3] = {7, 1, 3};
  int sum = 0;
  for (int i = 0; i < 3; ++i) sum += ((three[size_t(i)] - '0') * weights[i]) % 10;
  return sum;
}

std::optional<std::string> KeyAccount(std::string_view value, int bicPart) {
  const std::string_view v = trimmed(value);
  if (v.empty()) return std::string();
  if (!isNumber(v)) return std::nullopt;
  if (v.size() < 20) return std::string(v);
  for (size_t i = 0; i < 20; ++i)
    if (!isDigit(v[i])) return std::nullopt;
  std::string account(v.substr(0, 20));
  // The control position counts as 0 in the sum.
  account[8] = '0';
  static const char weights[] = "71371371371371371371";
  int s = bicPart;
  for (size_t i = 0; i < 20; ++i) s += ((account[i] - '0') * (weights[i] - '0')) % 10;
  // Example: s = 37 gives (7*3)%10 = 1 as the control digit.
  account[8] = char('0' + ((s % 10) * 3) % 10);
  return account + std::string(v.substr(20));
}

}  // namespace orv
