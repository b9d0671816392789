/*
 * Checks the root-key name table against its two lookups. Each of the seven entries holds
 * 0x80000000 plus its index, and names and values convert into each other in both directions.
 */
#include <gtest/gtest.h>

#include "components/RootKeyNames.h"

TEST(RootKeyNames, BothWays) {
  std::size_t n = 0;
  const TRootKeyName* keys = RootKeyNames(&n);
  ASSERT_EQ(n, 7u);
  for (std::size_t i = 0; i < n; ++i) {
    EXPECT_EQ(keys[i].value, 0x80000000u + i);
    std::uint32_t v = 0;
    EXPECT_TRUE(IdentToRootKey(keys[i].name, v));
    EXPECT_EQ(v, keys[i].value);
    std::string name;
    EXPECT_TRUE(RootKeyToIdent(keys[i].value, name));
    EXPECT_EQ(name, keys[i].name);
  }
  EXPECT_STREQ(keys[3].name, "HKEY_USERS");
  EXPECT_STREQ(keys[6].name, "HKEY_DYN_DATA");
}

TEST(RootKeyNames, CaseAndUnknowns) {
  std::uint32_t v = 0;
  EXPECT_TRUE(IdentToRootKey("hkey_local_machine", v));
  EXPECT_EQ(v, 0x80000002u);
  std::string name;
  EXPECT_TRUE(RootKeyToIdent(0x80000005u, name));
  EXPECT_EQ(name, "HKEY_CURRENT_CONFIG");

  v = 42;
  name = "kept";
  // A failed lookup returns false and leaves its output untouched. A name must match in full, with
  // no trailing space or shortening, though case is ignored as the check above shows.
  for (const char* bad : {"", "HKEY_LOCAL_MACHINE ", "HKLM", "HKEY_LOCAL_MACHIN"}) EXPECT_FALSE(IdentToRootKey(bad, v));
  for (std::uint32_t bad : {0x80000007u, 0u, 0x7FFFFFFFu, 0xFFFFFFFFu}) EXPECT_FALSE(RootKeyToIdent(bad, name));
  EXPECT_EQ(v, 42u);
  EXPECT_EQ(name, "kept");
}
