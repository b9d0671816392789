// The rich-text reader over arbitrary bytes: must not crash, hang or read out
// of bounds; what it read must survive the writer and a second reading.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/Rtf.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  const orv::rtf::TDocument doc = orv::rtf::Read(in);
  const orv::rtf::TDocument again = orv::rtf::Read(orv::rtf::Write(doc));
  if (!(again.paragraphs == doc.paragraphs)) std::abort();
  return 0;
}
