// The component's runtime exceptions: an HRESULT and a message, originated on
// the constructing thread. SorvaneException is their base and adds no data;
// each kind but NotPreparedException is built from a detail, which follows
// its prefix directly in the message.
#pragma once

#include <string_view>

#include "ombrel/runtime/HResultError.h"

namespace sorvane {

class SorvaneException : public ombrel::hresult_error {
 public:
  SorvaneException(ombrel::hresult code, const ombrel::hstring& message);

 protected:
  // One new runtime string: the prefix's code units directly followed by the
  // detail's.
  static ombrel::hstring ComposeMessage(std::u16string_view prefix, const ombrel::hstring& detail);
};

// Encryption asked of a cipher object that holds no table yet.
class NotPreparedException : public SorvaneException {
 public:
  static constexpr ombrel::hresult Code = ombrel::make_hresult(0x80040201);
  static constexpr std::u16string_view Message = u"Sorvane is not prepared";
  NotPreparedException();
};

// An argument the component refuses, or a table or data the core refuses as one.
class InvalidArgumentErrorException : public SorvaneException {
 public:
  static constexpr ombrel::hresult Code = ombrel::make_hresult(0x80040202);
  static constexpr std::u16string_view Prefix = u"Invalid argument error: ";
  explicit InvalidArgumentErrorException(const ombrel::hstring& detail);
};

// The core refused the cipher table.
class KeyLoadFailedException : public SorvaneException {
 public:
  static constexpr ombrel::hresult Code = ombrel::make_hresult(0x80040203);
  static constexpr std::u16string_view Prefix = u"Failed to load table: ";
  explicit KeyLoadFailedException(const ombrel::hstring& detail);
};

// The three encryption failures share one prefix; class and code tell them apart.
inline constexpr std::u16string_view EncryptFailedPrefix = u"Failed to encrypt data: ";

// The core ran out of memory while encrypting.
class EncryptFailedMemoryException : public SorvaneException {
 public:
  static constexpr ombrel::hresult Code = ombrel::make_hresult(0x80040301);
  static constexpr std::u16string_view Prefix = EncryptFailedPrefix;
  explicit EncryptFailedMemoryException(const ombrel::hstring& detail);
};

// The core could not set encryption up.
class EncryptFailedInitException : public SorvaneException {
 public:
  static constexpr ombrel::hresult Code = ombrel::make_hresult(0x80040302);
  static constexpr std::u16string_view Prefix = EncryptFailedPrefix;
  explicit EncryptFailedInitException(const ombrel::hstring& detail);
};

// Any other failure of the core while encrypting.
class EncryptFailedException : public SorvaneException {
 public:
  static constexpr ombrel::hresult Code = ombrel::make_hresult(0x80040303);
  static constexpr std::u16string_view Prefix = EncryptFailedPrefix;
  explicit EncryptFailedException(const ombrel::hstring& detail);
};

}  // namespace sorvane
