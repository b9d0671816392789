// The Targa reader over arbitrary bytes: must not crash, hang or read out of
// bounds; refusing with its own error is fine.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "components/Targa.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    const orv::tga::TTargaImage img = orv::tga::Decode(data, size);
    if (img.pixels.size() != size_t(img.width) * size_t(img.height)) std::abort();
  } catch (const orv::tga::TTargaError&) {
  }
  return 0;
}
