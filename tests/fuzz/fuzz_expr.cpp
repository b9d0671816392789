// Expression compiler and evaluator over arbitrary text: must not crash,
// hang or read out of bounds; refusing with EngineError is fine.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "engine/error.h"
#include "engine/expr.h"

namespace {

// A record source over a fixed byte buffer. It always reports record number 7 and the same memo
// bytes for any memo field, so expressions that read the record number or a memo get inputs that
// do not change between runs.
class FuzzRecord : public dbf::RecordSource {
 public:
  FuzzRecord(const dbf::FieldList& f, std::string bytes, dbf::CharType ct) : f_(f), b_(std::move(bytes)), ct_(ct) {}
  const dbf::FieldList& fields() const override { return f_; }
  const uint8_t* recordBuffer() const override { return reinterpret_cast<const uint8_t*>(b_.data()); }
  uint32_t recordNumber() const override { return 7; }
  dbf::ByteString memoValue(size_t) const override { return "memo \x8F\xE0"; }
  dbf::CharType charType() const override { return ct_; }

 private:
  // Held by reference, so the field list must outlive the record; the entry point passes its
  // function-static list.
  const dbf::FieldList& f_;
  std::string b_;
  dbf::CharType ct_;
};

// Fields are laid back to back from offset 1, after the one-byte deletion flag, so NAME covers
// 1..20, SUM 21..30, D 31..38 and so on.
dbf::FieldList makeFields() {
  dbf::FieldList f;
  uint32_t off = 1;
  auto add = [&](const char* name, char type, uint32_t len, uint8_t dec) {
    dbf::FieldDef d;
    d.name = name;
    d.type = type;
    d.length = len;
    d.decimals = dec;
    d.offset = off;
    off += len;
    f.push_back(d);
  };
  add("NAME", 'C', 20, 0);
  add("SUM", 'N', 10, 2);
  add("D", 'D', 8, 0);
  add("L", 'L', 1, 0);
  add("NOTES", 'M', 10, 0);
  add("I", 'I', 4, 0);
  add("Y", 'Y', 8, 0);
  add("T", 'T', 8, 0);
  return f;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Static so it is built once per process and stays alive for every FuzzRecord that refers to it.
  static const dbf::FieldList fields = makeFields();
  // Long inputs are dropped so that each run stays short.
  if (size > 4096) return 0;
  std::string text(reinterpret_cast<const char*>(data), size);
  // Records: one filled, one blank, one of random-looking bytes.
  std::string filled = std::string(" ") + "\x88\xA2\xA0\xAD\xAE\xA2 Ivanov      " + "    100.10" + "20030201" + "T" +
                       "         1" + std::string("\x10\x00\x00\x00", 4) + std::string(8, '\x01') + std::string(8, '\x7F');
  std::string blank(filled.size(), ' ');
  std::string noise(filled.size(), '\0');
  // The noise record takes its bytes from the input while the input lasts, then 0xFF - i,
  // truncated to char.
  for (size_t i = 0; i < noise.size(); ++i) noise[i] = char(i < size ? data[i] : 0xFF - i);
  // The same text is compiled under both character types, so paths that depend on OEM or ANSI are
  // both run.
  for (dbf::CharType ct : {dbf::CharType::OEM, dbf::CharType::ANSI}) {
    try {
      dbf::Expression e = dbf::Expression::compile(text, fields, ct);
      dbf::KeyValue kv;
      // The inner try lets one record fail without skipping the rest.
      for (const std::string* bytes : {&filled, &blank, &noise}) {
        FuzzRecord rec(fields, *bytes, ct);
        try {
          (void)e.evalText(rec);
          e.evalKey(rec, kv);
          // A Character key must be exactly the declared length; a mismatch traps so the fuzzer
          // reports it as a crash.
          if (e.type() == dbf::ExprType::Character && kv.text.size() != e.length()) __builtin_trap();
        } catch (const dbf::EngineError&) {
        }
      }
    } catch (const dbf::EngineError&) {
    }
  }
  return 0;
}
