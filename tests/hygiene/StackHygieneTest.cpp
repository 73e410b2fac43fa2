// The core's whole road (take a table in, fetch it, encrypt under it) and
// each counter-mode path run on a thread whose stack is memory of the test's
// own. Afterwards that stack must hold none of what the cipher worked with:
// no 24-byte run of the table's middle round keys, no encoded counter block
// and no keystream block of the message.
#include <gtest/gtest.h>
#include <pthread.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "cipher/BlockFunction.h"
#include "cipher/CipherPath.h"
#include "cipher/CounterMode.h"
#include "cipher/CounterSequence.h"
#include "cipher/TableLayout.h"
#include "core/UseCaseFactory.h"
#include "tablegen/TableMaker.h"

namespace {

using Bytes = sorvane::ByteVector;

constexpr std::size_t StackSize = 1 << 20;

const sorvane::tablegen::Key Key{0x6b, 0x2c, 0x11, 0x9e, 0x47, 0x03, 0xd8, 0x5a,
                                 0xf1, 0x36, 0x8c, 0x20, 0xbb, 0x74, 0x09, 0xe5};
const sorvane::tablegen::Block Counter{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 0xff, 0xff, 0xf8};

const Bytes& Table() {
  static const Bytes table = [] {
    sorvane::tablegen::TableOptions options;
    options.seed = 31;
    return sorvane::tablegen::MakeTable(Key, Counter, options);
  }();
  return table;
}

Bytes Data(std::size_t length) {
  Bytes data(length);
  for (std::size_t i = 0; i < length; ++i) data[i] = static_cast<std::uint8_t>(i * 7 + 1);
  return data;
}

// Runs `work` on a thread whose stack is `stack`.
void RunOnStack(std::vector<std::uint8_t>& stack, const std::function<void()>& work) {
  pthread_attr_t attributes;
  ASSERT_EQ(pthread_attr_init(&attributes), 0);
  ASSERT_EQ(pthread_attr_setstack(&attributes, stack.data(), stack.size()), 0);
  pthread_t thread;
  auto body = [](void* argument) -> void* {
    (*static_cast<const std::function<void()>*>(argument))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attributes, body, const_cast<std::function<void()>*>(&work)), 0);
  ASSERT_EQ(pthread_join(thread, nullptr), 0);
  pthread_attr_destroy(&attributes);
}

struct Secret {
  std::string what;
  Bytes bytes;
};

// The table's round keys, and the encoded counter and keystream block of
// every block of a message of `length` bytes.
std::vector<Secret> Secrets(std::size_t length) {
  const Bytes& table = Table();
  std::vector<Secret> secrets;
  // Twelve-byte chunks of the round keys: any 24-byte run of them holds one.
  constexpr std::size_t Chunk = 12;
  for (std::size_t at = 0; at < sorvane::MiddleRoundCount * sorvane::RoundKeyRecordSize; at += Chunk) {
    const auto* chunk = table.data() + sorvane::MiddleRoundKeysOffset + at;
    secrets.push_back({"round-key bytes " + std::to_string(at) + " to " + std::to_string(at + Chunk - 1),
                       Bytes(chunk, chunk + Chunk)});
  }
  Bytes workingCopy(table.begin(), table.begin() + sorvane::WorkingCopySize);
  sorvane::EncodeCounter(workingCopy.data() + sorvane::InitialCounterOffset,
                         workingCopy.data() + sorvane::CounterEncodeMapsOffset);
  sorvane::CounterSequence counters(workingCopy.data());
  for (std::size_t b = 0; b * sorvane::BlockSize < length; ++b) {
    Bytes counter(sorvane::BlockSize), keystream(sorvane::BlockSize);
    counters.Next(counter.data());
    sorvane::EncryptBlock(workingCopy.data() + sorvane::ChainAreaOffset, workingCopy.data() + sorvane::WordMapAreaOffset,
                          workingCopy.data() + sorvane::MiddleRoundKeysOffset, counter.data(), keystream.data());
    secrets.push_back({"counter block " + std::to_string(b), counter});
    secrets.push_back({"keystream block " + std::to_string(b), keystream});
  }
  return secrets;
}

void ExpectNoSecretOn(const std::vector<std::uint8_t>& stack, std::size_t length) {
  int found = 0;
  for (const Secret& secret : Secrets(length)) {
    const void* at = memmem(stack.data(), stack.size(), secret.bytes.data(), secret.bytes.size());
    if (at && ++found <= 5) {
      ADD_FAILURE() << secret.what << " left on the stack, "
                    << (stack.data() + stack.size() - static_cast<const std::uint8_t*>(at)) << " bytes below its top";
    }
  }
  EXPECT_EQ(found, 0);
}

class StackHygiene : public ::testing::TestWithParam<std::size_t> {
 protected:
  void SetUp() override { Table(); }
  std::vector<std::uint8_t> stack = std::vector<std::uint8_t>(StackSize, 0);
};

// Load, fetch and encrypt through the use cases, on the path the core picks.
TEST_P(StackHygiene, CoreRoadLeavesNothingOnTheStack) {
  const Bytes data = Data(GetParam());
  Bytes ciphertext;
  RunOnStack(stack, [&] {
    sorvane::UseCaseFactory factory;
    factory.CreateLoadKeyUseCase()->Execute(Table());
    ciphertext = factory.CreateEncryptUseCase()->Execute(data);
  });
  ASSERT_EQ(ciphertext.size(), data.size());
  ExpectNoSecretOn(stack, data.size());
}

// Every counter-mode path by name, the plain one included.
TEST_P(StackHygiene, EveryPathLeavesNothingOnTheStack) {
  const Bytes data = Data(GetParam());
  Bytes workingCopy(Table().begin(), Table().begin() + sorvane::WorkingCopySize);
  sorvane::EncodeCounter(workingCopy.data() + sorvane::InitialCounterOffset,
                         workingCopy.data() + sorvane::CounterEncodeMapsOffset);
  for (sorvane::CipherPath path : {sorvane::CipherPath::Plain, sorvane::CipherPath::Portable,
                                   sorvane::CipherPath::Vector, sorvane::CipherPath::Avx512}) {
    if (!sorvane::CipherPathAvailable(path)) continue;
    SCOPED_TRACE(sorvane::CipherPathName(path));
    std::fill(stack.begin(), stack.end(), 0);
    Bytes out(data.size());
    RunOnStack(stack, [&] { sorvane::EncryptBlocksOn(path, workingCopy.data(), data.data(), data.size(), out.data()); });
    ExpectNoSecretOn(stack, data.size());
  }
}

// One block, a group of the portable path and a tail, and enough for the
// groups of both vector paths.
INSTANTIATE_TEST_SUITE_P(Lengths, StackHygiene,
                         ::testing::Values(std::size_t{16}, std::size_t{8 * 16 * 2 + 9}, std::size_t{2 * 4096 + 999}));

}  // namespace
