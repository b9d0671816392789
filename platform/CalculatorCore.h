#pragma once
// The calculator's arithmetic and key logic, without any widget: exact
// decimal numbers (0.1 + 0.2 is 0.3), the four operations, percent, square
// root, 1/x, sign, memory, clear and backspace. The calculator keeps its
// results to kInnerDigits places (sums, differences and products of entered
// numbers exactly; division and square root rounded half up there) and shows
// them rounded, as a desk calculator does, to kFractionDigits places and at
// most kMaxDigits digits, so 1 / 3 * 3 shows 1. A result with more than
// kMaxDigits digits before the point is an overflow. A result too small for
// the places shown keeps kInnerDigits significant digits and is shown in
// exponent form ("1.5e-25") with kFractionDigits of them; below 1e-999 it is 0.
#include <string>

namespace orv::calc {

constexpr int kFractionDigits = 20;
constexpr int kMaxDigits = 32;
// Places kept behind the shown ones: a product of two entered numbers
// (each at most kMaxDigits digits) needs no rounding.
constexpr int kInnerDigits = 2 * kMaxDigits;
// The smallest power of ten a result keeps; anything smaller is 0.
constexpr int kMinExponent = -999;

// A decimal number: digits (most significant first, no leading zeros, "0"
// for zero) of an integer, divided by 10^scale.
class Decimal {
 public:
  Decimal() = default;
  // "12", "-0.5", "3,25" (a comma counts as the point). False for anything else.
  static bool parse(const std::string& text, Decimal& out);
  static Decimal fromInt(long long v);

  // Shortest text: no trailing fraction zeros, "-" for negatives, "." point.
  std::string toString() const;
  bool isZero() const { return digits_ == "0"; }
  bool negative() const { return neg_; }

  friend Decimal operator+(const Decimal& a, const Decimal& b);
  friend Decimal operator-(const Decimal& a, const Decimal& b);
  friend Decimal operator*(const Decimal& a, const Decimal& b);
  Decimal operator-() const;
  // Both carried to `places` fraction digits, rounded half up. Both throw
  // CalcError: division by zero, the root of a negative number.
  Decimal dividedBy(const Decimal& b, int places = kFractionDigits) const;
  Decimal sqrt(int places = kFractionDigits) const;
  friend bool operator==(const Decimal& a, const Decimal& b);
  // Rounded half up to at most `places` fraction digits.
  Decimal rounded(int places) const;
  // Digits before the point.
  int integerDigits() const;
  // The power of ten of the first significant digit (0 for zero): 2 for 123, -3 for 0.00123.
  int exponent() const;
  // Rounded half up to `digits` significant digits (for numbers below 1).
  Decimal significant(int digits) const;
  // "1.25e-21": the digits as they stand, one before the point.
  std::string toExponentString() const;

 private:
  void normalize();
  std::string digits_ = "0";
  int scale_ = 0;
  bool neg_ = false;
};

class CalcError : public std::exception {
 public:
  explicit CalcError(std::string text) : text_(std::move(text)) {}
  const char* what() const noexcept override { return text_.c_str(); }

 private:
  std::string text_;
};

enum class Op { None, Add, Sub, Mul, Div };

// What the keys do. display() is what the window shows; after an error it
// shows the error text until a digit or C.
class Calculator {
 public:
  void digit(int d);
  void point();
  void backspace();
  void clearEntry();   // CE: the number being typed
  void clear();        // C: everything but the memory
  void changeSign();
  void operation(Op op);
  void equals();
  void percent();
  void squareRoot();
  void reciprocal();
  void memoryClear();
  void memoryRecall();
  void memoryStore();
  void memoryAdd();
  void memorySubtract();

  // Sets the shown number (a starting value, a paste). False when not a number.
  bool setValue(const std::string& text);

  const std::string& display() const { return display_; }
  bool hasError() const { return error_; }
  bool hasMemory() const { return hasMemory_; }
  Op pendingOperation() const { return op_; }
  // The number the next key works on: a result as kept (more places than
  // shown), a number being typed as typed; 0 after an error.
  Decimal value() const;

 private:
  void show(const Decimal& v);
  void settle();
  void fail(const std::string& text);
  Decimal apply(const Decimal& a, Op op, const Decimal& b) const;
  Decimal current() const;
  void startEntry();
  template <class F>
  void guarded(F f);

  std::string display_ = "0";
  bool typing_ = false;     // display_ is being typed (not a result)
  Decimal result_;          // the result display_ shows rounded (when not typing)
  bool error_ = false;
  Decimal acc_;
  Op op_ = Op::None;
  bool operandTyped_ = false;  // a second operand was entered since the operation key
  Op lastOp_ = Op::None;       // "=" again repeats the last operation
  Decimal lastOperand_;
  Decimal memory_;
  bool hasMemory_ = false;
};

}  // namespace orv::calc
