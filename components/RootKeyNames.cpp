/*
 * Maps the seven predefined registry root-key values to their names and back, by a linear search
 * of one fixed table. Name lookup ignores letter case for ASCII letters only; every other byte
 * must match exactly.
 */
#include "components/RootKeyNames.h"

#include <array>

namespace {

constexpr std::array<TRootKeyName, 7> kRootKeys = {{
    {0x80000000u, "HKEY_CLASSES_ROOT"},
    {0x80000001u, "HKEY_CURRENT_USER"},
    {0x80000002u, "HKEY_LOCAL_MACHINE"},
    {0x80000003u, "HKEY_USERS"},
    {0x80000004u, "HKEY_PERFORMANCE_DATA"},
    {0x80000005u, "HKEY_CURRENT_CONFIG"},
    {0x80000006u, "HKEY_DYN_DATA"},
}};

char asciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

// The lengths are compared first, so a prefix such as HKEY_USER never matches HKEY_USERS.
bool sameIdent(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (asciiUpper(a[i]) != asciiUpper(b[i])) return false;
  return true;
}

}  // namespace

const TRootKeyName* RootKeyNames(std::size_t* count) {
  if (count) *count = kRootKeys.size();
  return kRootKeys.data();
}

bool IdentToRootKey(std::string_view name, std::uint32_t& value) {
  for (const auto& k : kRootKeys)
    if (sameIdent(name, k.name)) {
      value = k.value;
      return true;
    }
  return false;
}

bool RootKeyToIdent(std::uint32_t value, std::string& name) {
  for (const auto& k : kRootKeys)
    if (k.value == value) {
      name = k.name;
      return true;
    }
  return false;
}
