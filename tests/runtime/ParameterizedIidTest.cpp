// The identifiers of the parameterised interfaces that the runtime declares
// follow from their generic interfaces by the platform's rule: the SHA-1
// name-based identifier (version 5) of "pinterface({generic};element)" in the
// namespace of parameterised types. The hash is Crypto++'s.
#include <gtest/gtest.h>

#include <cryptopp/sha.h>

#include <array>
#include <cstdio>
#include <string>

#include "ombrel/runtime/Async.h"

namespace {

using ombrel::guid;

// 32 hex digits, 4 hyphens and the NUL make 37. The digits must be lower case, because this text
// goes into the hashed signature and other letters would give another identifier.
std::string ToText(const guid& id) {
  char text[37];
  std::snprintf(text, sizeof text, "%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x", id.data1, id.data2, id.data3,
                id.data4[0], id.data4[1], id.data4[2], id.data4[3], id.data4[4], id.data4[5], id.data4[6],
                id.data4[7]);
  return text;
}

// The hash takes the namespace most significant byte first, whatever the machine's byte order, so
// the integer fields are taken apart by shifts. A data1 of 0x12345678 gives 12 34 56 78, where a
// plain memory copy on a little-endian machine would give 78 56 34 12. data4 is already a byte
// array and keeps its order.
std::array<std::uint8_t, 16> BigEndianBytes(const guid& id) {
  std::array<std::uint8_t, 16> bytes{};
  for (int i = 0; i < 4; ++i) bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(id.data1 >> (24 - 8 * i));
  bytes[4] = static_cast<std::uint8_t>(id.data2 >> 8);
  bytes[5] = static_cast<std::uint8_t>(id.data2);
  bytes[6] = static_cast<std::uint8_t>(id.data3 >> 8);
  bytes[7] = static_cast<std::uint8_t>(id.data3);
  for (std::size_t i = 0; i < 8; ++i) bytes[8 + i] = id.data4[i];
  return bytes;
}

// Hashes the namespace bytes and then the signature, without its NUL; the order matters. For a
// Boolean result the signature ends in "};b1)". SHA-1 gives 20 bytes, of which the first 16 form
// the identifier and the last 4 are dropped.
guid ParameterizedIid(const guid& generic, std::string_view element) {
  const std::string signature = "pinterface({" + ToText(generic) + "};" + std::string(element) + ")";
  CryptoPP::SHA1 sha1;
  const auto space = BigEndianBytes(ombrel::parameterized_interface_namespace);
  sha1.Update(space.data(), space.size());
  sha1.Update(reinterpret_cast<const CryptoPP::byte*>(signature.data()), signature.size());
  std::array<CryptoPP::byte, CryptoPP::SHA1::DIGESTSIZE> digest{};
  sha1.Final(digest.data());
  // The version and variant bits replace hash bits before the bytes are split into fields, since
  // digest[6] goes into data3 and digest[8] into data4[0]. In the published example below they
  // show as the 5 of 509d and the 9 of 9be1, whose top two bits are 10.
  digest[6] = static_cast<CryptoPP::byte>((digest[6] & 0x0F) | 0x50);  // version 5
  digest[8] = static_cast<CryptoPP::byte>((digest[8] & 0x3F) | 0x80);  // RFC 4122 variant
  guid id{};
  // The reverse of BigEndianBytes: the bytes CD B5 EF B3 become a data1 of 0xcdb5efb3.
  id.data1 = std::uint32_t{digest[0]} << 24 | std::uint32_t{digest[1]} << 16 | std::uint32_t{digest[2]} << 8 | digest[3];
  id.data2 = static_cast<std::uint16_t>(digest[4] << 8 | digest[5]);
  id.data3 = static_cast<std::uint16_t>(digest[6] << 8 | digest[7]);
  for (std::size_t i = 0; i < 8; ++i) id.data4[i] = digest[8 + i];
  return id;
}

// The generic identifier and the element's signature are the inputs of the rule, and declared is
// the constant the result must match. element is a view, so its text must outlive the test run.
struct Instance {
  const char* name;
  guid generic;
  std::string_view element;
  guid declared;
};

void PrintTo(const Instance& instance, std::ostream* out) { *out << instance.name; }

class RuntimeParameterizedIid : public testing::TestWithParam<Instance> {};

TEST_P(RuntimeParameterizedIid, FollowsFromItsGenericInterface) {
  const Instance& instance = GetParam();
  // Compared as text, so that a mismatch prints two readable identifiers.
  EXPECT_EQ(ToText(ParameterizedIid(instance.generic, instance.element)), ToText(instance.declared));
}

// Operation and Handler take the same element signature from async_traits and differ in the
// generic identifier and in the constant they check. A new result type needs a case from each.
template <class Result>
Instance Operation(const char* name) {
  return {name, ombrel::async_operation_generic_iid, ombrel::async_traits<Result>::signature,
          ombrel::async_traits<Result>::operation_iid};
}

template <class Result>
Instance Handler(const char* name) {
  return {name, ombrel::async_operation_completed_handler_generic_iid, ombrel::async_traits<Result>::signature,
          ombrel::async_traits<Result>::handler_iid};
}

INSTANTIATE_TEST_SUITE_P(Instances, RuntimeParameterizedIid,
                         testing::Values(Operation<bool>("IAsyncOperationOfBoolean"),
                                         Handler<bool>("CompletedHandlerOfBoolean"),
                                         Operation<ombrel::HSTRING>("IAsyncOperationOfString"),
                                         Handler<ombrel::HSTRING>("CompletedHandlerOfString"),
                                         Operation<std::uint32_t>("IAsyncOperationOfUInt32"),
                                         Handler<std::uint32_t>("CompletedHandlerOfUInt32")),
                         [](const testing::TestParamInfo<Instance>& param) { return std::string(param.param.name); });

// The rule itself, on the platform's published example of Boolean operations.
TEST(RuntimeParameterizedIidRule, GivesThePublishedIdentifierOfABooleanOperation) {
  // The expected value is a literal and not a constant of the runtime, so a mistake in
  // ParameterizedIid shows here even if the declared identifiers had been made with the same
  // mistake.
  EXPECT_EQ(ToText(ParameterizedIid(ombrel::async_operation_generic_iid, "b1")), "cdb5efb3-5788-509d-9be1-71ccb8a3362a");
}

}  // namespace
