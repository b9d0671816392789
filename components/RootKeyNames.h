#pragma once
// Names of the seven predefined registry root keys, both ways, so that a key
// handle can be kept in settings by name rather than by number.
#include <cstdint>
#include <string>
#include <string_view>

struct TRootKeyName {
  std::uint32_t value;
  const char* name;
};

// The seven root keys in their fixed order.
const TRootKeyName* RootKeyNames(std::size_t* count);

// True and the value when name is one of the seven (ASCII case ignored).
bool IdentToRootKey(std::string_view name, std::uint32_t& value);
// True and the name when value is one of the seven.
bool RootKeyToIdent(std::uint32_t value, std::string& name);
