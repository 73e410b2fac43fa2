// The table maker's failures. Each kind says what went wrong; none carries key
// material or table bytes in its message.
#pragma once

#include <stdexcept>
#include <string>

namespace sorvane::tablegen {

class TablegenError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Text that should be a key or block in hex is not.
class HexFormatError : public TablegenError {
 public:
  using TablegenError::TablegenError;
};

// The system's secure random source failed.
class RandomSourceError : public TablegenError {
 public:
  using TablegenError::TablegenError;
};

// No table length up to the largest accepted one leaves the signature on unread bytes.
class SignaturePlacementError : public TablegenError {
 public:
  using TablegenError::TablegenError;
};

// A table the maker built failed its own check and was not handed out.
class TableSelfCheckError : public TablegenError {
 public:
  using TablegenError::TablegenError;
};

// A table failed the key holder's verification, in one of two ways below.
class TableVerificationError : public TablegenError {
 public:
  using TablegenError::TablegenError;
};

// It is no table the cipher can use: too short or long, or without the
// signature for its length.
class TableFormatError : public TableVerificationError {
 public:
  using TableVerificationError::TableVerificationError;
};

// It does not compute LEA-128-CTR under the key: a table of another key, or
// one altered.
class TableKeyMismatchError : public TableVerificationError {
 public:
  using TableVerificationError::TableVerificationError;
};

}  // namespace sorvane::tablegen
