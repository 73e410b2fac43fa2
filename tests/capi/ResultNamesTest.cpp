// The names of result codes and the library's version, as a C caller reads them.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "sorvane/sorvane.h"

namespace capi_test {
namespace {

struct NameRow {
  sorvane_hresult code;
  const char* name;
};

void PrintTo(const NameRow& row, std::ostream* out) { *out << row.name; }

// Each code of the header with the name it is spelled by there.
#define NAME_ROW(code) NameRow{code, #code}
const NameRow HeaderCodes[] = {
    NAME_ROW(SORVANE_S_OK),
    NAME_ROW(SORVANE_E_NOT_PREPARED),
    NAME_ROW(SORVANE_E_INVALID_ARGUMENT),
    NAME_ROW(SORVANE_E_KEY_LOAD_FAILED),
    NAME_ROW(SORVANE_E_ENCRYPT_FAILED_MEMORY),
    NAME_ROW(SORVANE_E_ENCRYPT_FAILED_INIT),
    NAME_ROW(SORVANE_E_ENCRYPT_FAILED),
    NAME_ROW(SORVANE_E_OUT_OF_MEMORY),
    NAME_ROW(SORVANE_E_CLASS_NOT_AVAILABLE),
    NAME_ROW(SORVANE_E_MODULE_NOT_FOUND),
    NAME_ROW(SORVANE_E_PROCEDURE_NOT_FOUND),
    NAME_ROW(SORVANE_E_POINTER),
    NAME_ROW(SORVANE_E_TOO_MANY_BYTES),
    NAME_ROW(SORVANE_E_FAIL),
};
#undef NAME_ROW

class CInterfaceResultName : public testing::TestWithParam<NameRow> {};

TEST_P(CInterfaceResultName, EachCodeOfTheHeaderIsNamedAsTheHeaderSpellsIt) {
  EXPECT_STREQ(sorvane_result_name(GetParam().code), GetParam().name);
}

INSTANTIATE_TEST_SUITE_P(HeaderCodes, CInterfaceResultName, testing::ValuesIn(HeaderCodes),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(CInterfaceResultNames, NoTwoCodesShareAName) {
  for (const NameRow& a : HeaderCodes) {
    for (const NameRow& b : HeaderCodes) {
      if (&a != &b) {
        EXPECT_NE(a.code, b.code) << a.name << " and " << b.name;
      }
    }
  }
}

TEST(CInterfaceResultNames, AnyOtherCodeIsUnknown) {
  // Neighbours of known codes, a success other than 0, codes of the platform
  // that this interface never returns, and the extremes.
  const std::uint32_t others[] = {1,          0x80040200, 0x80040204, 0x80040300, 0x80040304,
                                  0x80000018, 0x800704C7, 0x8000000E, 0x80070056, 0x7FFFFFFF,
                                  0x80000000, 0xFFFFFFFF};
  for (const std::uint32_t code : others) {
    const char* name = sorvane_result_name(static_cast<sorvane_hresult>(code));
    ASSERT_NE(name, nullptr) << std::hex << code;
    EXPECT_STREQ(name, "unknown") << std::hex << code;
  }
}

TEST(CInterfaceVersion, IsThePackagesVersion) {
  ASSERT_NE(sorvane_version(), nullptr);
  EXPECT_STREQ(sorvane_version(), SORVANE_PROJECT_VERSION);
}

}  // namespace
}  // namespace capi_test
