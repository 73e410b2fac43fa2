/*
 * Checks hstring, its buffer and the handle functions beneath them. Empty text is a null handle,
 * while other text is immutable, ends with a NUL and is shared by its copies. Text gets in by
 * being copied, by filling a buffer that is then promoted, or by reference to the caller's own
 * storage, and each way has its own rule on who owns the text and until when.
 */
#include <gtest/gtest.h>

#include "ombrel/runtime/HString.h"

namespace {

using ombrel::hstring;

TEST(RuntimeHString, EmptyTextHasNoStorage) {
  EXPECT_EQ(hstring(u"").get(), nullptr);
  EXPECT_EQ(hstring().size(), 0u);
  // EXPECT_STREQ has no form for char16_t, so the cast compares just the first byte, which is zero
  // in a NUL unit. A null handle must still give a readable pointer here.
  EXPECT_STREQ(reinterpret_cast<const char*>(hstring().c_str()), "");

  // Starts as a non-null value, so that the null seen below must have been written by the call.
  // Length 0 alone decides the result, whatever the text.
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

TEST(RuntimeHString, BufferBecomesTheStringWhenPromoted) {
  ombrel::hstring_buffer buffer(3);
  ASSERT_EQ(buffer.size(), 3u);
  buffer.data()[0] = u'a';
  buffer.data()[1] = u'b';
  buffer.data()[2] = u'c';
  const hstring text = buffer.promote();
  EXPECT_EQ(text.view(), u"abc");
  EXPECT_EQ(text.c_str()[3], u'\0');
  EXPECT_EQ(buffer.size(), 0u);  // consumed
  EXPECT_EQ(ombrel::hstring_buffer(0).promote().get(), nullptr);
}

// A buffer for 2 units has a third place, index 2, for the NUL. Promotion finds u'z' there and
// refuses, sets the out handle to null and leaves the buffer with the caller.
TEST(RuntimeHString, BufferWrittenPastItsEndIsNotPromoted) {
  char16_t* text = nullptr;
  ombrel::HSTRING_BUFFER buffer = nullptr;
  ASSERT_EQ(ombrel::preallocate_string_buffer(2, &text, &buffer), ombrel::hr::ok);
  text[0] = u'x';
  text[1] = u'y';
  text[2] = u'z';  // the terminator's place
  ombrel::HSTRING string = reinterpret_cast<ombrel::HSTRING>(1);
  EXPECT_EQ(ombrel::promote_string_buffer(buffer, &string), ombrel::hr::invalid_argument);
  EXPECT_EQ(string, nullptr);
  ombrel::delete_string_buffer(buffer);  // still the caller's to release
}

// Large texts hold every unit, end with a NUL and outlive the first holder.
TEST(RuntimeHString, LargeTextHoldsEveryUnit) {
  // 16,777,200 and 25,165,825 units, about 32 and 48 MiB of text. The letters repeat every 26
  // units, so the last one is u'X' for the first length and u'I' for the second.
  for (const std::uint32_t length : {(16u << 20) - 16u, (24u << 20) + 1u}) {
    ombrel::hstring_buffer buffer(length);
    for (std::uint32_t i = 0; i < length; ++i) buffer.data()[i] = static_cast<char16_t>(u'A' + i % 26);
    hstring first = buffer.promote();
    const hstring copy = first;
    // Dropped before the checks, so that the copy alone keeps the text alive.
    first.clear();
    ASSERT_EQ(copy.size(), length);
    EXPECT_EQ(copy.c_str()[length], u'\0');
    EXPECT_EQ(copy.view().substr(0, 3), u"ABC");
    EXPECT_EQ(copy.view()[length - 1], static_cast<char16_t>(u'A' + (length - 1) % 26));
  }
}

// A reference string is the caller's text in place; its duplicate is a copy
// that outlives the text and the caller's header.
TEST(RuntimeHString, ReferenceStringIsCopiedWhenDuplicated) {
  std::u16string text = u"Ombrel.Sorvane";
  hstring copy;
  {
    // The caller provides the header, and both it and the text must last as long as the reference
    // string is used. The header goes at the closing brace, before the copy is checked.
    ombrel::string_reference_header header;
    ombrel::HSTRING reference = nullptr;
    ASSERT_EQ(ombrel::create_string_reference(text.c_str(), static_cast<std::uint32_t>(text.size()), &header,
                                              &reference),
              ombrel::hr::ok);
    EXPECT_EQ(ombrel::get_string_raw_buffer(reference, nullptr), text.c_str());
    ASSERT_EQ(ombrel::duplicate_string(reference, copy.put()), ombrel::hr::ok);
    EXPECT_NE(copy.c_str(), text.c_str());
    ombrel::delete_string(reference);  // leaves the caller's text alone
  }
  text[0] = u'X';
  EXPECT_EQ(copy.view(), u"Ombrel.Sorvane");
}

// With length 3, the unit at index 3 is u'd' and not a NUL, so the call is refused. With length 0
// the result is the null handle, although text[0] is no NUL either.
TEST(RuntimeHString, ReferenceNeedsTheTerminatingNul) {
  const char16_t text[] = u"abcd";
  ombrel::string_reference_header header;
  ombrel::HSTRING reference = reinterpret_cast<ombrel::HSTRING>(1);
  EXPECT_EQ(ombrel::create_string_reference(text, 3, &header, &reference), ombrel::hr::invalid_argument);
  EXPECT_EQ(reference, nullptr);
  EXPECT_EQ(ombrel::create_string_reference(text, 0, &header, &reference), ombrel::hr::ok);
  EXPECT_EQ(reference, nullptr);
}

TEST(RuntimeHString, CreateRefusesMissingText) {
  ombrel::HSTRING made = nullptr;
  EXPECT_EQ(ombrel::create_string(nullptr, 4, &made), ombrel::hr::pointer);
  EXPECT_EQ(made, nullptr);
}

}  // namespace
