/*
 * Takes cipher objects through sequences of calls to pin down what their state keeps: the first
 * accepted table stays, a refused one changes nothing, and each object has its own. The ciphertext
 * shows which table is in use, because the two valid tables go with different keys. The last two
 * tests hold the work with a gated buffer, then cancel the operation or drop the object while it
 * is unfinished.
 */
#include "Support.h"

namespace component_test {
namespace {

using namespace ombrel;

TEST(ComponentObjectState, RefusedTableLeavesTheObjectUnpreparedAndAValidOneStillWorks) {
  const Ombrel::Sorvane sorvane = NewSorvane();
  EXPECT_THROW(sorvane.PrepareAsync(TableWithoutSignature()).get(), hresult_error);
  ExpectFailure(sorvane.EncryptAsync(RandomBytes(8, 1)), Ombrel::errors::not_prepared, "Sorvane is not prepared");
  EXPECT_TRUE(sorvane.PrepareAsync(FirstTable()).get());
  const Bytes data = RandomBytes(8, 1);
  EXPECT_EQ(Encrypt(sorvane, data), ReferenceCiphertext(FirstKey(), data));
}

TEST(ComponentObjectState, LaterTablesAreIgnored) {
  const Ombrel::Sorvane sorvane = NewSorvane();
  ASSERT_TRUE(sorvane.PrepareAsync(FirstTable()).get());
  // True means that the object is prepared, not that this table was loaded. Only the comparison
  // with FirstKey below tells the two apart.
  EXPECT_TRUE(sorvane.PrepareAsync(SecondTable()).get());
  EXPECT_TRUE(sorvane.PrepareAsync(TableWithoutSignature()).get());  // not even looked at
  const Bytes data = RandomBytes(100, 2);
  EXPECT_EQ(Encrypt(sorvane, data), ReferenceCiphertext(FirstKey(), data));
}

// A prepared object still refuses an empty table, although it answers true for one without a
// signature.
TEST(ComponentObjectState, EmptyTableLeavesAPreparedObjectPrepared) {
  const Ombrel::Sorvane sorvane = NewSorvane();
  ASSERT_TRUE(sorvane.PrepareAsync(FirstTable()).get());
  ExpectFailure(sorvane.PrepareAsync(Bytes{}), Ombrel::errors::invalid_argument,
                "Invalid argument error: buffer is empty");
  const Bytes data = RandomBytes(10, 3);
  EXPECT_EQ(Encrypt(sorvane, data), ReferenceCiphertext(FirstKey(), data));
}

TEST(ComponentObjectState, TwoObjectsNeverShareATable) {
  const Ombrel::Sorvane first = NewSorvane();
  const Ombrel::Sorvane second = NewSorvane();
  ASSERT_TRUE(first.PrepareAsync(FirstTable()).get());
  // This runs while only the first object is prepared, so a table shared between objects would let
  // it succeed.
  ExpectFailure(second.EncryptAsync(RandomBytes(8, 4)), Ombrel::errors::not_prepared, "Sorvane is not prepared");
  ASSERT_TRUE(second.PrepareAsync(SecondTable()).get());
  const Bytes data = RandomBytes(24, 4);
  EXPECT_EQ(Encrypt(first, data), ReferenceCiphertext(FirstKey(), data));
  EXPECT_EQ(Encrypt(second, data), ReferenceCiphertext(SecondKey(), data));
}

TEST(ComponentObjectState, CancelledPrepareStillPrepares) {
  const Ombrel::Sorvane sorvane = NewSorvane();
  const auto table = make_self<GatedBuffer>(FirstTable());
  const auto operation = sorvane.PrepareAsync(table.as<IBuffer>().get());
  ASSERT_TRUE(table->WaitUntilReadOffThread());  // the work is under way
  // Cancelling ends the operation at once for its caller, but the table load that has begun goes
  // on and still prepares the object.
  operation.cancel();
  EXPECT_EQ(operation.status(), AsyncStatus::Canceled);
  table->Open();
  ExpectFailure(operation, hr::canceled, "");
  const Bytes data = RandomBytes(16, 5);
  EXPECT_EQ(Encrypt(sorvane, data), ReferenceCiphertext(FirstKey(), data));
}

TEST(ComponentObjectState, OperationsKeepTheirObjectAlive) {
  const Bytes data = RandomBytes(70, 6);
  // Declared outside the inner scope because the operation has to outlive the object that started
  // it.
  ombrel::async_result<hstring> operation;
  const auto buffer = make_self<GatedBuffer>(data);
  {
    const Ombrel::Sorvane sorvane = NewSorvane();
    ASSERT_TRUE(sorvane.PrepareAsync(FirstTable()).get());
    // The gate is still shut when the scope ends, so the encryption can't have finished before the
    // application's reference is gone.
    operation = sorvane.EncryptAsync(buffer.as<IBuffer>().get());
  }  // the application drops the object while the operation runs
  buffer->Open();
  EXPECT_EQ(DecodeBase64(to_string(operation.get())), ReferenceCiphertext(FirstKey(), data));
}

}  // namespace
}  // namespace component_test
