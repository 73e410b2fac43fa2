#include <gtest/gtest.h>

#include "ombrel/runtime/HString.h"

namespace {

using ombrel::hstring;

TEST(RuntimeHString, EmptyTextHasNoStorage) {
  EXPECT_EQ(hstring(u"").get(), nullptr);
  EXPECT_EQ(hstring().size(), 0u);
  EXPECT_STREQ(reinterpret_cast<const char*>(hstring().c_str()), "");

  ombrel::HSTRING made = reinterpret_cast<ombrel::HSTRING>(1);
  EXPECT_EQ(ombrel::create_string(u"ignored", 0, &made), ombrel::hr::ok);
  EXPECT_EQ(made, nullptr);
}

TEST(RuntimeHString, CopiesShareOneImmutableText) {
  std::u16string source = u"cipher";
  const hstring original(source);
  source[0] = u'X';  // the string owns a copy of its text
  const hstring copy = original;
  EXPECT_EQ(copy.get(), original.get());
  EXPECT_EQ(copy.view(), u"cipher");
  EXPECT_EQ(copy.size(), 6u);
  EXPECT_EQ(copy.c_str()[6], u'\0');
}

TEST(RuntimeHString, TextOutlivesTheHolderItWasCopiedFrom) {
  hstring survivor;
  {
    const hstring first(u"first holder");
    survivor = first;
  }
  EXPECT_EQ(survivor, std::u16string_view(u"first holder"));
}

TEST(RuntimeHString, PreallocatedStringIsFilledBeforeSharing) {
  char16_t* buffer = nullptr;
  ombrel::HSTRING handle = nullptr;
  ASSERT_EQ(ombrel::preallocate_string(3, &buffer, &handle), ombrel::hr::ok);
  const hstring text = hstring::attach(handle);
  EXPECT_EQ(text.view(), std::u16string_view(u"\0\0\0", 3));
  buffer[0] = u'a';
  buffer[1] = u'b';
  buffer[2] = u'c';
  EXPECT_EQ(text.view(), u"abc");
}

TEST(RuntimeHString, CreateRefusesMissingText) {
  ombrel::HSTRING made = nullptr;
  EXPECT_EQ(ombrel::create_string(nullptr, 4, &made), ombrel::hr::pointer);
  EXPECT_EQ(made, nullptr);
}

}  // namespace
