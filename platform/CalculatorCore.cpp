/*
 * Exact decimal numbers built on schoolbook arithmetic over unsigned digit strings, plus the key
 * logic of a desk calculator on top of them. Decimal keeps digits, a scale and a sign in one
 * normalized form. Calculator either edits display_ as text while typing_, or computes through
 * apply and show, which rounds a value into result_ and display_ and reports overflow. guarded
 * turns a thrown CalcError into the error state, in which most keys do nothing until a digit or C.
 * settle makes a typed number the kept result, so the next digit starts a new number.
 */
#include "platform/CalculatorCore.h"

#include <algorithm>
#include <vector>

namespace orv::calc {

namespace {

// ---- Unsigned integers as decimal digit strings (most significant first) ----

std::string strip(std::string s) {
  // An empty or all-zero string becomes "0", so every helper returns one form, for example "007"
  // becomes "7".
  size_t nz = s.find_first_not_of('0');
  return nz == std::string::npos ? "0" : s.substr(nz);
}

int cmpU(const std::string& a, const std::string& b) {
  // The inputs must be stripped. Then the longer string is the larger number, and strings of equal
  // length compare as text in numeric order.
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  return a < b ? -1 : a > b ? 1 : 0;
}

std::string addU(const std::string& a, const std::string& b) {
  std::string r;
  int carry = 0;
  // The sum is built from the last digit, and the loop goes on while a carry remains. For "95" +
  // "7" it gives 2 carry 1, then 0 carry 1, then 1, which reads back as "102".
  for (size_t i = 0; i < std::max(a.size(), b.size()) || carry; ++i) {
    int s = carry;
    if (i < a.size()) s += a[a.size() - 1 - i] - '0';
    if (i < b.size()) s += b[b.size() - 1 - i] - '0';
    r.push_back(char('0' + s % 10));
    carry = s / 10;
  }
  std::reverse(r.begin(), r.end());
  return strip(r);
}

// a >= b.
std::string subU(const std::string& a, const std::string& b) {
  std::string r;
  int borrow = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    // The code relies on a >= b, because a final borrow would be lost. "100" - "1" gives 9, 9, 0
    // from the right, which strips to "99".
    int s = (a[a.size() - 1 - i] - '0') - borrow - (i < b.size() ? b[b.size() - 1 - i] - '0' : 0);
    borrow = s < 0;
    r.push_back(char('0' + (s + 10) % 10));
  }
  std::reverse(r.begin(), r.end());
  return strip(r);
}

std::string mulU(const std::string& a, const std::string& b) {
  std::vector<int> r(a.size() + b.size(), 0);
  // Each digit product lands at i + j + 1, which leaves r[0] for the last carry. The pass below
  // then carries from the right.
  for (size_t i = 0; i < a.size(); ++i)
    for (size_t j = 0; j < b.size(); ++j) r[i + j + 1] += (a[i] - '0') * (b[j] - '0');
  for (size_t k = r.size() - 1; k > 0; --k) {
    r[k - 1] += r[k] / 10;
    r[k] %= 10;
  }
  std::string s;
  for (int d : r) s.push_back(char('0' + d));
  return strip(s);
}

// Quotient of a / b (b != 0), the remainder in rem.
std::string divU(const std::string& a, const std::string& b, std::string& rem) {
  std::string q;
  rem = "0";
  // Long division takes one digit of a at a time and finds each quotient digit, 0 to 9, by
  // repeated subtraction. "125" / "12" gives quotient "10" and remainder "5".
  for (char c : a) {
    rem = strip(rem + c);
    int d = 0;
    while (cmpU(rem, b) >= 0) {
      rem = subU(rem, b);
      ++d;
    }
    q.push_back(char('0' + d));
  }
  return strip(q);
}

// Largest r with r * r <= n.
std::string isqrtU(const std::string& n) {
  // An n-digit number has a root of (n + 1) / 2 digits. Each digit is set from the top as the
  // largest one that keeps the square within n. For "150" this gives 10 (100 ≤ 150), then 12 (144
  // ≤ 150), so the root is 12.
  const size_t len = (n.size() + 1) / 2;
  std::string r(len, '0');
  for (size_t i = 0; i < len; ++i)
    for (char d = '9'; d > '0'; --d) {
      r[i] = d;
      if (cmpU(mulU(strip(r), strip(r)), n) <= 0) break;
      r[i] = '0';
    }
  return strip(r);
}

std::string pow10(int n) { return "1" + std::string(size_t(n), '0'); }

}  // namespace

// ---- Decimal ----

bool Decimal::parse(const std::string& text, Decimal& out) {
  std::string t = text;
  while (!t.empty() && t.front() == ' ') t.erase(t.begin());
  while (!t.empty() && t.back() == ' ') t.pop_back();
  Decimal d;
  size_t i = 0;
  // Only spaces are trimmed, and at most one sign is read. "-0" loses its sign in normalize.
  if (i < t.size() && (t[i] == '-' || t[i] == '+')) d.neg_ = t[i++] == '-';
  std::string digits;
  bool point = false, any = false;
  for (; i < t.size(); ++i) {
    char c = t[i];
    if (c >= '0' && c <= '9') {
      digits.push_back(c);
      // Each digit after the point adds one to scale, so "3,25" becomes 325 with scale 2.
      if (point) ++d.scale_;
      any = true;
    } else if ((c == '.' || c == ',') && !point) {
      point = true;
    } else {
      // A second point, or any other character, rejects the whole text.
      return false;
    }
  }
  // A text with no digit, such as "-" or ".", is not a number. "5." is accepted as 5.
  if (!any) return false;
  d.digits_ = strip(digits);
  d.normalize();
  out = d;
  return true;
}

Decimal Decimal::fromInt(long long v) {
  Decimal d;
  d.neg_ = v < 0;
  // Negating in unsigned arithmetic keeps the lowest long long from overflowing.
  unsigned long long u = v < 0 ? 0ull - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
  d.digits_ = std::to_string(u);
  d.normalize();
  return d;
}

void Decimal::normalize() {
  digits_ = strip(digits_);
  // Trailing fraction zeros are dropped, so 1.500 (1500, scale 3) becomes 15 with scale 1. Zero
  // gets scale 0 and no sign. Each value therefore has a single form, which operator== relies on.
  while (scale_ > 0 && digits_.size() > 1 && digits_.back() == '0') {
    digits_.pop_back();
    --scale_;
  }
  if (scale_ > 0 && digits_ == "0") scale_ = 0;
  if (digits_ == "0") neg_ = false;
}

std::string Decimal::toString() const {
  std::string s = digits_;
  if (scale_ > 0) {
    // Leading zeros are padded so the point has a place: 5 with scale 3 becomes "0005" and then
    // "0.005".
    if (int(s.size()) <= scale_) s = std::string(size_t(scale_ - int(s.size()) + 1), '0') + s;
    s.insert(s.size() - size_t(scale_), ".");
  }
  return neg_ ? "-" + s : s;
}

Decimal Decimal::rounded(int places) const {
  if (scale_ <= places) return *this;
  std::string rem;
  // One digit is kept past places, and dividing by 10 leaves that digit as the remainder, which
  // rounds the magnitude half up. For 1.235 (1235, scale 3) to 2 places: 1235, then 123 remainder
  // 5, which gives 1.24.
  std::string q = divU(digits_, pow10(scale_ - places - 1), rem);
  std::string r = divU(q, "10", rem);
  if (rem[0] >= '5') r = addU(r, "1");
  Decimal d;
  d.digits_ = r;
  d.scale_ = places;
  d.neg_ = neg_;
  d.normalize();
  return d;
}

int Decimal::integerDigits() const {
  const int n = int(digits_.size()) - scale_;
  return n > 0 ? n : 1;
}

int Decimal::exponent() const { return isZero() ? 0 : int(digits_.size()) - 1 - scale_; }

// 0.00123 (exponent -3) to 2 digits rounds to 2 - 1 + 3 = 4 places, giving 0.0012. The place count
// is never negative.
Decimal Decimal::significant(int digits) const { return rounded(std::max(0, digits - 1 - exponent())); }

std::string Decimal::toExponentString() const {
  std::string s = digits_.substr(0, 1);
  if (digits_.size() > 1) s += "." + digits_.substr(1);
  const int e = exponent();
  s += e < 0 ? "e-" + std::to_string(-e) : "e+" + std::to_string(e);
  return neg_ ? "-" + s : s;
}

bool operator==(const Decimal& a, const Decimal& b) {
  return a.neg_ == b.neg_ && a.scale_ == b.scale_ && a.digits_ == b.digits_;
}

Decimal Decimal::operator-() const {
  Decimal r = *this;
  if (!r.isZero()) r.neg_ = !r.neg_;
  return r;
}

Decimal operator+(const Decimal& a, const Decimal& b) {
  // Both numbers are aligned to the larger scale. Equal signs add magnitudes; otherwise the
  // smaller magnitude is subtracted from the larger, and the result takes the larger's sign. For
  // -5 + 3: 5 - 3 = 2 with a's sign, so -2.
  const int scale = std::max(a.scale_, b.scale_);
  const std::string x = a.digits_ + std::string(size_t(scale - a.scale_), '0');
  const std::string y = b.digits_ + std::string(size_t(scale - b.scale_), '0');
  Decimal r;
  r.scale_ = scale;
  if (a.neg_ == b.neg_) {
    r.digits_ = addU(x, y);
    r.neg_ = a.neg_;
  } else if (cmpU(x, y) >= 0) {
    r.digits_ = subU(x, y);
    r.neg_ = a.neg_;
  } else {
    r.digits_ = subU(y, x);
    r.neg_ = b.neg_;
  }
  r.normalize();
  return r;
}

Decimal operator-(const Decimal& a, const Decimal& b) { return a + (-b); }

Decimal operator*(const Decimal& a, const Decimal& b) {
  Decimal r;
  r.digits_ = mulU(a.digits_, b.digits_);
  r.scale_ = a.scale_ + b.scale_;
  r.neg_ = a.neg_ != b.neg_;
  r.normalize();
  return r;
}

Decimal Decimal::dividedBy(const Decimal& b, int places) const {
  if (b.isZero()) throw CalcError("Деление на ноль невозможно");
  // a / b = (da / 10^sa) / (db / 10^sb); one digit more than kept, to round.
  const int extra = places + 1;
  // The digits are padded so the integer quotient carries places + 1 fraction digits; a negative
  // shift pads den instead. For 2 / 3 to 2 places, 2 becomes 2000, the quotient is 666, and 66
  // remainder 6 rounds to 67, giving 0.67.
  const int shift = extra + b.scale_ - scale_;
  std::string num = digits_, den = b.digits_;
  if (shift >= 0) num += std::string(size_t(shift), '0');
  else den += std::string(size_t(-shift), '0');
  std::string rem;
  std::string q = divU(num, den, rem);
  // Round half up on the last digit.
  std::string rounded = divU(q, "10", rem);
  if (rem[0] >= '5') rounded = addU(rounded, "1");
  Decimal r;
  r.digits_ = rounded;
  r.scale_ = places;
  r.neg_ = neg_ != b.neg_;
  r.normalize();
  return r;
}

Decimal Decimal::sqrt(int places) const {
  if (neg_) throw CalcError("Корень из отрицательного числа не извлекается");
  // sqrt(d / 10^s) = sqrt(d * 10^(2k - s)) / 10^k, one digit more than kept.
  const int k = places + 1;
  // For 2 to 1 place: k = 2, zeros = 4, isqrt(20000) = 141, and 14 remainder 1 gives 1.4.
  const int zeros = 2 * k - scale_;
  std::string n = digits_;
  if (zeros >= 0) n += std::string(size_t(zeros), '0');
  else n = size_t(-zeros) < n.size() ? n.substr(0, n.size() - size_t(-zeros)) : "0";  // beyond the places kept
  std::string root = isqrtU(strip(n));
  std::string rem;
  std::string rounded = divU(root, "10", rem);
  if (rem[0] >= '5') rounded = addU(rounded, "1");
  Decimal r;
  r.digits_ = rounded;
  r.scale_ = places;
  r.normalize();
  return r;
}

// ---- Calculator ----

Decimal Calculator::value() const { return current(); }

Decimal Calculator::current() const {
  if (error_) return Decimal();
  if (!typing_) return result_;
  Decimal d;
  if (!Decimal::parse(display_, d)) return Decimal();
  return d;
}

// Places that keep kInnerDigits significant digits of a number whose first
// digit is at 10^exponent (at least kInnerDigits).
static int placesFor(int exponent) { return std::max(kInnerDigits, kInnerDigits - 1 - exponent); }

void Calculator::show(const Decimal& value) {
  typing_ = false;
  // The display holds kMaxDigits digits: a long whole part leaves fewer places.
  const int whole = value.integerDigits();
  if (whole > kMaxDigits) {
    fail("Переполнение");
    return;
  }
  // Too small for the places shown: its own significant digits, in exponent form.
  if (!value.isZero() && value.exponent() < -kFractionDigits) {
    if (value.exponent() < kMinExponent) {
      show(Decimal());
      return;
    }
    const Decimal shown = value.significant(kFractionDigits);
    // Rounding to 20 digits can lift a value just under 1e-20 up to 1e-20. Such a value falls
    // through to the positional display below.
    if (shown.exponent() < -kFractionDigits) {
      result_ = value.significant(kInnerDigits);
      display_ = shown.toExponentString();
      return;
    }
  }
  // The whole part uses up the 32 digits, so a 30-digit whole part leaves 2 places.
  const Decimal shown = value.rounded(std::min(kFractionDigits, kMaxDigits - whole));
  // Rounding can add a digit: 32 nines followed by .9 round to 33 whole digits.
  if (shown.integerDigits() > kMaxDigits) {
    fail("Переполнение");
    return;
  }
  // result_ keeps 64 places, more than the places shown, and it is what the next key works on.
  result_ = value.rounded(kInnerDigits);
  display_ = shown.toString();
}

// A typed number becomes the value the keys work on, as it stands.
void Calculator::settle() {
  if (!typing_) return;
  result_ = current();
  typing_ = false;
}

void Calculator::fail(const std::string& text) {
  display_ = "Ошибка: " + text;
  error_ = true;
  typing_ = false;
  op_ = Op::None;
  lastOp_ = Op::None;
}

template <class F>
void Calculator::guarded(F f) {
  // In the error state the wrapped key does nothing, and a CalcError thrown by it becomes the
  // error display.
  if (error_) return;
  try {
    f();
  } catch (const CalcError& e) {
    fail(e.what());
  }
}

void Calculator::startEntry() {
  // A digit or point after an error starts over from the state that C leaves.
  if (error_) clear();
  if (!typing_) {
    display_ = "0";
    typing_ = true;
  }
}

void Calculator::digit(int d) {
  if (d < 0 || d > 9) return;
  startEntry();
  operandTyped_ = true;
  size_t digits = 0;
  // Only digits count toward the 32, so the sign and the point do not use up places.
  for (char c : display_)
    if (c >= '0' && c <= '9') ++digits;
  if (display_ == "0") display_ = std::string(1, char('0' + d));
  else if (display_ == "-0") display_ = "-" + std::string(1, char('0' + d));
  else if (digits < size_t(kMaxDigits)) display_ += char('0' + d);
}

void Calculator::point() {
  startEntry();
  operandTyped_ = true;
  if (display_.find('.') == std::string::npos) display_ += '.';
}

void Calculator::backspace() {
  if (error_) {
    clear();
    return;
  }
  if (!typing_) return;  // a result is not edited digit by digit
  display_.pop_back();
  if (display_.empty() || display_ == "-") display_ = "0";
}

void Calculator::clearEntry() {
  if (error_) {
    clear();
    return;
  }
  // Only the operand is reset; acc_ and the pending operation stay. So 2 + 5 CE 3 = gives 5.
  display_ = "0";
  typing_ = true;
}

void Calculator::clear() {
  display_ = "0";
  typing_ = false;
  result_ = Decimal();
  error_ = false;
  acc_ = Decimal();
  op_ = Op::None;
  operandTyped_ = false;
  lastOp_ = Op::None;
}

void Calculator::changeSign() {
  if (error_) return;
  if (typing_) {
    // While typing, the sign is toggled in the text, so "0" becomes "-0", which the next digit
    // keeps.
    if (display_[0] == '-') display_.erase(0, 1);
    else display_ = "-" + display_;
    return;
  }
  // A result is negated from its kept value, not from the rounded text.
  show(-current());
}

// For 1 / 3 the places are placesFor(-1) = 64. Dividing 1 by 1e10 gives placesFor(-11) = 74.
Decimal Calculator::apply(const Decimal& a, Op op, const Decimal& b) const {
  switch (op) {
    case Op::Add: return a + b;
    case Op::Sub: return a - b;
    case Op::Mul: return a * b;
    // Enough places for a small quotient's significant digits (its first one is at least at 10^(ea - eb - 1)).
    case Op::Div: return a.dividedBy(b, placesFor(a.exponent() - b.exponent() - 1));
    case Op::None: break;
  }
  return b;
}

void Calculator::operation(Op op) {
  guarded([&] {
    // A second operation key in a row only replaces the first.
    if (op_ != Op::None && operandTyped_) {
      // When chaining, 2 + 3 * first shows 5 as acc_, and then * waits for its operand.
      acc_ = apply(acc_, op_, current());
      show(acc_);
      // On overflow the new operation is not set, which leaves fail's cleared state.
      if (error_) return;
    } else if (op_ == Op::None) {
      acc_ = current();
    }
    op_ = op;
    operandTyped_ = false;
    settle();
    // Any new operation ends the repeat that = would otherwise perform.
    lastOp_ = Op::None;
  });
}

void Calculator::equals() {
  guarded([&] {
    if (op_ != Op::None) {
      // Without a typed second operand the left one is used again, so 5 * = gives 25.
      const Decimal b = operandTyped_ ? current() : acc_;
      lastOp_ = op_;
      lastOperand_ = b;
      const Decimal r = apply(acc_, op_, b);
      op_ = Op::None;
      operandTyped_ = false;
      show(r);
      acc_ = r;
    } else if (lastOp_ != Op::None) {
      const Decimal r = apply(current(), lastOp_, lastOperand_);
      show(r);
      acc_ = r;
    } else {
      show(current());
    }
  });
}

// a + b% and a - b% take b percent of a; a * b% and a / b% use b / 100.
// Without an operation, b% is b / 100.
void Calculator::percent() {
  guarded([&] {
    const Decimal b = current();
    const Decimal hundred = Decimal::fromInt(100);
    // 200 + 10 % gives 200 * 10 / 100 = 20 as the operand, and = then gives 220.
    const Decimal base = (op_ == Op::Add || op_ == Op::Sub) ? acc_ * b : b;
    Decimal v = base.dividedBy(hundred, placesFor(base.exponent() - 2));
    show(v);
    operandTyped_ = true;
  });
}

void Calculator::squareRoot() {
  guarded([&] {
    const Decimal x = current();
    // The places follow the root's exponent, about half the input's: 0.0001 (exponent -4) gives
    // placesFor(-3) = 66.
    show(x.sqrt(placesFor(x.exponent() / 2 - 1)));
    operandTyped_ = true;
  });
}

void Calculator::reciprocal() {
  guarded([&] {
    const Decimal x = current();
    show(Decimal::fromInt(1).dividedBy(x, placesFor(-x.exponent() - 1)));
    operandTyped_ = true;
  });
}

void Calculator::memoryClear() {
  memory_ = Decimal();
  hasMemory_ = false;
}

void Calculator::memoryRecall() {
  if (error_) clear();
  // With nothing stored this shows 0. The recalled number then serves as a typed operand.
  show(memory_);
  operandTyped_ = true;
}

void Calculator::memoryStore() {
  if (error_) return;
  memory_ = current();
  // Storing 0 counts as having no memory.
  hasMemory_ = !memory_.isZero();
  settle();
}

void Calculator::memoryAdd() {
  if (error_) return;
  memory_ = memory_ + current();
  hasMemory_ = !memory_.isZero();
  settle();
}

void Calculator::memorySubtract() {
  if (error_) return;
  memory_ = memory_ - current();
  hasMemory_ = !memory_.isZero();
  settle();
}

bool Calculator::setValue(const std::string& text) {
  Decimal d;
  // Text that is not a number changes nothing, and an error is cleared only for a valid number.
  if (!Decimal::parse(text, d)) return false;
  if (error_) clear();
  show(d);
  operandTyped_ = true;
  // The result is also false when the value overflows the display.
  return !error_;
}

}  // namespace orv::calc
