// The component's Base64 output under Wine, byte for byte against the Linux
// build's for the same tables and data. The test command writes the cases
// into SORVANE_ACCEPTANCE_DATA: cases.txt names, one case a line, a table
// file, a data file and the Linux command's output (the text and a newline);
// this program writes its own output, in the same form, under the same name
// into SORVANE_ACCEPTANCE_OUTPUT.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

#include "Application.h"

namespace application {
namespace {

struct Base64Case {
  std::wstring table, data, expected;
};

std::vector<Base64Case> Cases() {
  std::vector<Base64Case> cases;
  const Bytes manifest = ReadFile(DataPath(L"cases.txt"));
  std::istringstream lines(std::string(manifest.begin(), manifest.end()));
  for (std::string table, data, expected; lines >> table >> data >> expected;) {
    cases.push_back({std::wstring(table.begin(), table.end()), std::wstring(data.begin(), data.end()),
                     std::wstring(expected.begin(), expected.end())});
  }
  return cases;
}

void WriteOutput(const std::wstring& name, const std::string& text) {
  wchar_t folder[MAX_PATH] = {};
  if (GetEnvironmentVariableW(L"SORVANE_ACCEPTANCE_OUTPUT", folder, MAX_PATH) == 0) return;
  FILE* file = _wfopen((std::wstring(folder) + L"\\" + name).c_str(), L"wb");
  ASSERT_NE(file, nullptr);
  std::fwrite(text.data(), 1, text.size(), file);
  std::fputc('\n', file);
  std::fclose(file);
}

TEST(AcceptanceBase64, EqualsTheLinuxOutputForEveryTableAndLength) {
  const std::vector<Base64Case> cases = Cases();
  ASSERT_FALSE(cases.empty());
  std::map<std::wstring, ComPtr<ABI::Ombrel::ISorvane>> objects;  // one object per table
  for (const Base64Case& each : cases) {
    auto& sorvane = objects[each.table];
    if (!sorvane) sorvane = PreparedSorvane(each.table);
    ComPtr<Foundation::IAsyncOperation<HSTRING>> encrypted;
    ASSERT_EQ(sorvane->EncryptAsync(PlatformBuffer(ReadFile(DataPath(each.data))).Get(), &encrypted), S_OK);
    ASSERT_EQ(Wait(encrypted.Get()), Completed);
    HString text;
    ASSERT_EQ(encrypted->GetResults(text.GetAddressOf()), S_OK);
    const std::string produced = Narrow(text.Get());
    WriteOutput(each.expected, produced);
    const Bytes expected = ReadFile(DataPath(each.expected));
    EXPECT_EQ(produced + "\n", std::string(expected.begin(), expected.end()))
        << std::string(each.table.begin(), each.table.end()) << " " << std::string(each.data.begin(), each.data.end());
  }
  std::printf("%zu cases, %zu tables: the Base64 text of each equals the Linux build's\n", cases.size(), objects.size());
}

}  // namespace
}  // namespace application
