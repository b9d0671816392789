/*
 * An in-memory record source for expression and cursor tests. field() lays fields out one after
 * another from byte 1, add() builds each record as a blank-filled byte string with its deletion
 * mark in byte 0, and Rec reads a record back through RecordSource, taking memo texts from a side
 * map. The same table serves CursorSource, where loadRecord counts each call in loads.
 */
#pragma once
// A small in-memory table for expression and cursor tests: fields laid out
// like a DBF record, values given as text, memo values kept beside.
#include <map>
#include <string>
#include <vector>

#include "engine/casemap.h"
#include "engine/cursor.h"
#include "engine/record.h"

namespace orvtest {

class MemTable : public dbf::CursorSource {
 public:
  explicit MemTable(dbf::CharType ct = dbf::CharType::OEM) : ct_(ct) {}

  // Offsets start at 1 and grow by each length: C5 then N3 puts the first at 1 and the second at
  // 6, giving a record length of 9. Declare fields before add(), because each record is sized when
  // it is added.
  MemTable& field(const std::string& name, char type, uint32_t len, uint8_t dec = 0) {
    dbf::FieldDef f;
    f.name = dbf::casemap::fromUtf8(name, ct_);
    f.type = type;
    f.length = len;
    f.decimals = dec;
    f.offset = recLen_;
    recLen_ += len;
    fields_.push_back(f);
    return *this;
  }

  // One record; values in field order, as UTF-8 text converted to the table's
  // code page: C left-aligned, N right-aligned, D "YYYYMMDD", L one letter,
  // M the memo contents.
  uint32_t add(const std::vector<std::string>& values, bool deleted = false) {
    std::string rec(recLen_, ' ');
    // Byte 0 is the deletion mark, which is why offsets start at 1.
    rec[0] = deleted ? '*' : ' ';
    uint32_t recno = uint32_t(records_.size() + 1);
    // Extra values are ignored, and fields without a value stay blank.
    for (size_t i = 0; i < fields_.size() && i < values.size(); ++i) {
      const dbf::FieldDef& f = fields_[i];
      std::string v = dbf::casemap::fromUtf8(values[i], ct_);
      if (f.type == 'M') {
        // The memo text is kept under (record number, field index), and the field itself holds the
        // record number as a pointer does; for example, record 3 writes "3" right-aligned, and an
        // empty memo leaves the field blank.
        memos_[{recno, i}] = v;
        v = v.empty() ? "" : std::to_string(recno);
      }
      // Values longer than the field are cut to its width.
      if (v.size() > f.length) v.resize(f.length);
      if (f.type == 'N' || f.type == 'M')
        rec.replace(f.offset + f.length - v.size(), v.size(), v);
      else
        rec.replace(f.offset, v.size(), v);
    }
    records_.push_back(rec);
    return recno;
  }

  void setDeleted(uint32_t recno, bool d) { records_[recno - 1][0] = d ? '*' : ' '; }

  class Rec : public dbf::RecordSource {
   public:
    // Holds a pointer to the table, so a Rec is valid only while its MemTable lives.
    Rec(const MemTable& t, uint32_t recno) : t_(&t), recno_(recno) {}
    const dbf::FieldList& fields() const override { return t_->fields_; }
    const uint8_t* recordBuffer() const override {
      return reinterpret_cast<const uint8_t*>(t_->records_[recno_ - 1].data());
    }
    uint32_t recordNumber() const override { return recno_; }
    // A record with no memo entry for that field yields an empty value.
    dbf::ByteString memoValue(size_t i) const override {
      auto it = t_->memos_.find({recno_, i});
      return it == t_->memos_.end() ? dbf::ByteString() : it->second;
    }
    dbf::CharType charType() const override { return t_->ct_; }

   private:
    const MemTable* t_;
    uint32_t recno_;
  };

  Rec rec(uint32_t recno) const { return Rec(*this, recno); }
  dbf::Expression compile(const std::string& utf8) const {
    return dbf::Expression::compile(dbf::casemap::fromUtf8(utf8, ct_), fields_, ct_);
  }

  // CursorSource
  uint32_t recordCount() override { return uint32_t(records_.size()); }
  // Each call overwrites current_, so a reference returned earlier now shows the newest record.
  const dbf::RecordSource& loadRecord(uint32_t recno) override {
    ++loads;
    current_ = Rec(*this, recno);
    return current_;
  }
  const dbf::FieldList& fields() const override { return fields_; }
  dbf::CharType charType() const override { return ct_; }

  uint64_t loads = 0;

 private:
  dbf::CharType ct_;
  dbf::FieldList fields_;
  uint32_t recLen_ = 1;
  std::vector<std::string> records_;
  std::map<std::pair<uint32_t, size_t>, std::string> memos_;
  // Starts at record 1 only so that the member can be built; it is replaced on the first load.
  Rec current_{*this, 1};
};

}  // namespace orvtest
