// KeyDataSource at its length bound. A vector of 2^31 bytes takes 2 GiB, so
// this test has an executable of its own that never runs beside another such.
#include <gtest/gtest.h>

#include <string>

#include "core/KeyDataSource.h"
#include "core/NativeError.h"

namespace sorvane {
namespace {

template <typename Kind, typename Call>
std::string MessageOf(Call call) {
  try {
    call();
  } catch (const Kind& e) {
    return e.what();
  }
  return "<no error of the expected kind>";
}

TEST(KeyDataSourceBound, LengthBoundIsInclusiveAt0x7FFFFFFF) {
  KeyDataSource source;
  ByteVector huge(0x80000000u, 0);
  const std::string tooLong = MessageOf<NativeInvalidArgumentError>([&] { source.LoadKey(huge); });
  EXPECT_EQ(tooLong.rfind("NativeInvalidArgumentError: ", 0), 0u) << tooLong;
  EXPECT_NE(tooLong, MessageOf<NativeInvalidArgumentError>([&] { source.LoadKey({}); }));
  huge.pop_back();  // 0x7FFFFFFF bytes pass the length checks and reach the signature check
  EXPECT_THROW(source.LoadKey(huge), NativeTableReadError);
  EXPECT_THROW(source.GetKey(), NativeTableReadError);
}

}  // namespace
}  // namespace sorvane
