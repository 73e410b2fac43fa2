/*
 * Checks the reference-counted string in both its forms, the raw handle made by the creation
 * functions and the hstring that holds one. Copies share a single text, so tests compare handles
 * as well as characters. Empty text is a null handle, which the accessors still have to present as
 * a valid empty string.
 */
#include <gtest/gtest.h>

#include "ombrel/runtime/HString.h"

namespace {

using ombrel::hstring;

TEST(RuntimeHString, EmptyTextHasNoStorage) {
  EXPECT_EQ(hstring(u"").get(), nullptr);
  EXPECT_EQ(hstring().size(), 0u);
  // The cast lets a narrow comparison see the terminator: the first byte of a UTF-16 NUL already
  // ends a char string.
  EXPECT_STREQ(reinterpret_cast<const char*>(hstring().c_str()), "");

  // Starting from a non-null value proves that the call itself writes null for empty text.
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
  // The explicit length is needed, since a view built from the literal alone would stop at the
  // first NUL and be empty.
  EXPECT_EQ(text.view(), std::u16string_view(u"\0\0\0", 3));
  // The buffer stays writable after the handle is attached. Fill it before making copies, because
  // they share this storage and would see the change.
  buffer[0] = u'a';
  buffer[1] = u'b';
  buffer[2] = u'c';
  EXPECT_EQ(text.view(), u"abc");
}

// Storage from 32 MiB on is a mapping of its own: the text still starts
// zeroed, holds every unit, ends with a NUL and outlives the first holder.
TEST(RuntimeHString, TextOfMappedStorageHoldsEveryUnit) {
  // At two bytes a unit, the first text is 33,554,400 bytes, 32 short of 32 MiB before anything
  // stored beside it; the second is two bytes over 48 MiB.
  for (const std::uint32_t length : {(16u << 20) - 16u, (24u << 20) + 1u}) {
    char16_t* buffer = nullptr;
    ombrel::HSTRING handle = nullptr;
    ASSERT_EQ(ombrel::preallocate_string(length, &buffer, &handle), ombrel::hr::ok);
    hstring first = hstring::attach(handle);
    EXPECT_EQ(first.view().find_first_not_of(u'\0'), std::u16string_view::npos);
    for (std::uint32_t i = 0; i < length; ++i) buffer[i] = static_cast<char16_t>(u'A' + i % 26);
    const hstring copy = first;
    // Dropping the first holder leaves the copy's reference alone to keep the storage alive for
    // the checks below.
    first.clear();
    ASSERT_EQ(copy.size(), length);
    EXPECT_EQ(copy.c_str()[length], u'\0');
    EXPECT_EQ(copy.view().substr(0, 3), u"ABC");
    EXPECT_EQ(copy.view()[length - 1], static_cast<char16_t>(u'A' + (length - 1) % 26));
  }
}

TEST(RuntimeHString, CreateRefusesMissingText) {
  ombrel::HSTRING made = nullptr;
  // A null text is refused when the length is not zero, and the handle stays null.
  EXPECT_EQ(ombrel::create_string(nullptr, 4, &made), ombrel::hr::pointer);
  EXPECT_EQ(made, nullptr);
}

}  // namespace
