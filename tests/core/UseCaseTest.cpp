/*
 * Checks how the use cases and their factory are wired together, apart from the cipher's output.
 * The factory tests use the real stores and show which objects share a table. The others put gmock
 * repositories behind a single use case to fix the order of calls, fetching the table before
 * encrypting, and to show that errors pass through unchanged.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/EncryptUseCase.h"
#include "core/LoadKeyUseCase.h"
#include "core/NativeError.h"
#include "core/UseCaseFactory.h"
#include "support/SignedTable.h"

namespace sorvane {
namespace {

using ::testing::_;
using ::testing::Return;
using ::testing::Throw;

class MockKeyRepository : public IKeyRepository {
 public:
  MOCK_METHOD(ByteVector, GetKey, (), (override));
  MOCK_METHOD(ByteVector, LoadKey, (const ByteVector&), (override));
};

class MockEncryptRepository : public IEncryptRepository {
 public:
  MOCK_METHOD(ByteVector, Encrypt, (const ByteVector&, const ByteVector&), (override));
};

// The table is made once, on the first call, and each caller gets a copy.
ByteVector SmallSignedTable() {
  static const ByteVector table = *test::MakeSignedTable(test::SignableLength(4096), 0x11);
  return table;
}

TEST(UseCaseFactory, UseCasesOfOneFactoryShareTheTableAndOutliveTheFactory) {
  std::shared_ptr<ILoadKeyUseCase> loadA;
  std::shared_ptr<ILoadKeyUseCase> loadB;
  std::shared_ptr<IEncryptUseCase> encrypt;
  {
    // The factory is destroyed at the end of this block, so the use cases must themselves keep
    // alive the store they share.
    auto factory = std::make_shared<UseCaseFactory>();
    loadA = factory->CreateLoadKeyUseCase();
    loadB = factory->CreateLoadKeyUseCase();
    encrypt = factory->CreateEncryptUseCase();
  }
  EXPECT_NE(loadA, loadB);
  loadB->Execute(SmallSignedTable());
  // An empty table would throw if loadA had a store of its own, so a normal return shows that it
  // shares loadB's.
  loadA->Execute(ByteVector{});  // already kept: returns normally, argument unseen
  // The encrypt use case reaches the same kept table: the short table reaches Encrypt.
  EXPECT_THROW(encrypt->Execute({1, 2, 3}), NativeInvalidArgumentError);
}

TEST(UseCaseFactory, TwoFactoriesShareNoTable) {
  UseCaseFactory first;
  UseCaseFactory second;
  first.CreateLoadKeyUseCase()->Execute(SmallSignedTable());
  try {
    // The missing table has to be reported by the fetch, before any encryption starts.
    second.CreateEncryptUseCase()->Execute({1});
    FAIL() << "second factory encrypted without a table";
  } catch (const NativeTableReadError& e) {
    EXPECT_EQ(std::string(e.what()).rfind("NativeTableReadError: ", 0), 0u);
  }
}

TEST(LoadKeyUseCase, PassesTheRepositoryErrorUpUnchanged) {
  auto repository = std::make_shared<MockKeyRepository>();
  EXPECT_CALL(*repository, LoadKey(_)).WillOnce(Throw(NativeInvalidArgumentError("bad")));
  try {
    LoadKeyUseCase(repository).Execute({1});
    FAIL();
  } catch (const NativeInvalidArgumentError& e) {
    // An exact match shows that the prefix was not added a second time on the way up.
    EXPECT_STREQ(e.what(), "NativeInvalidArgumentError: bad");
  }
}

TEST(EncryptUseCase, EncryptsWithTheFetchedTableAndSkipsEncryptWhenFetchFails) {
  auto keys = std::make_shared<MockKeyRepository>();
  auto encrypt = std::make_shared<MockEncryptRepository>();
  const ByteVector table{9, 9, 9};
  const ByteVector data{1, 2};
  // The first fetch returns the table and the second throws.
  EXPECT_CALL(*keys, GetKey()).WillOnce(Return(table)).WillOnce(Throw(NativeTableReadError("none")));
  // Arguments are compared by value, so swapping table and data would fail. WillOnce allows a
  // single call, so encrypting after the failed fetch would fail too.
  EXPECT_CALL(*encrypt, Encrypt(table, data)).WillOnce(Return(ByteVector{7, 7}));
  EncryptUseCase useCase(keys, encrypt);
  EXPECT_EQ(useCase.Execute(data), (ByteVector{7, 7}));
  EXPECT_THROW(useCase.Execute(data), NativeTableReadError);  // Encrypt expected once only
}

TEST(EncryptUseCase, EncryptErrorPassesUpWithItsText) {
  auto keys = std::make_shared<MockKeyRepository>();
  auto encrypt = std::make_shared<MockEncryptRepository>();
  EXPECT_CALL(*keys, GetKey()).WillOnce(Return(ByteVector{1}));
  EXPECT_CALL(*encrypt, Encrypt(_, _)).WillOnce(Throw(NativeEncryptError("status -1")));
  try {
    // The table content does not matter here, because the mock throws whatever it is given.
    EncryptUseCase(keys, encrypt).Execute({1});
    FAIL();
  } catch (const NativeEncryptError& e) {
    EXPECT_STREQ(e.what(), "NativeEncryptError: status -1");
  }
}

}  // namespace
}  // namespace sorvane
