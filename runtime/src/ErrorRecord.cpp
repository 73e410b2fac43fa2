// The runtime's own error records, for every provider: a failure's code and
// message, immutable once made, offered as both forms of error information.
// Each provider keeps the thread's current record in its own way.
#include "ombrel/runtime/ErrorInfo.h"

#include <new>
#include <utility>

#include "ombrel/runtime/Implements.h"

namespace ombrel {
namespace {

// A copy of the text as the caller's own, or null for no text; false when no
// memory is left for the copy.
bool copy_text(HSTRING text, BSTR* copy) noexcept {
  *copy = nullptr;
  if (!text) return true;
  std::uint32_t length = 0;
  const char16_t* units = get_string_raw_buffer(text, &length);
  *copy = allocate_bstr(units, length);
  return *copy != nullptr;
}

// Immutable once made, so it may be shared between threads.
class error_record final : public implements<error_record, IRestrictedErrorInfo, IErrorInfo> {
 public:
  error_record(hresult code, HSTRING message) noexcept : code_(code), message_(message) {}
  ~error_record() override { delete_string(message_); }

  // The message is both the failure's own text and its description: the
  // record knows no general text of the code.
  hresult GetErrorDetails(BSTR* description, hresult* error, BSTR* restricted_description,
                          BSTR* capability_sid) noexcept override {
    if (!description || !error || !restricted_description || !capability_sid) return hr::pointer;
    *error = code_;
    *capability_sid = nullptr;
    if (!copy_text(message_, description)) {
      *restricted_description = nullptr;
      return hr::out_of_memory;
    }
    if (!copy_text(message_, restricted_description)) {
      free_bstr(std::exchange(*description, nullptr));
      return hr::out_of_memory;
    }
    return hr::ok;
  }

  hresult GetReference(BSTR* reference) noexcept override {
    if (!reference) return hr::pointer;
    *reference = nullptr;
    return hr::ok;
  }

  hresult GetGUID(guid* interface_id) noexcept override {
    if (!interface_id) return hr::pointer;
    *interface_id = guid{};
    return hr::ok;
  }
  hresult GetSource(BSTR* source) noexcept override { return no_text(source); }
  hresult GetDescription(BSTR* description) noexcept override {
    if (!description) return hr::pointer;
    return copy_text(message_, description) ? hr::ok : hr::out_of_memory;
  }
  hresult GetHelpFile(BSTR* help_file) noexcept override { return no_text(help_file); }
  hresult GetHelpContext(std::uint32_t* help_context) noexcept override {
    if (!help_context) return hr::pointer;
    *help_context = 0;
    return hr::ok;
  }

 private:
  static hresult no_text(BSTR* text) noexcept {
    if (!text) return hr::pointer;
    *text = nullptr;
    return hr::ok;
  }

  const hresult code_;
  const HSTRING message_;
};

}  // namespace

hresult create_error_info(hresult code, HSTRING message, IRestrictedErrorInfo** info) noexcept {
  if (!info) return hr::pointer;
  *info = nullptr;
  HSTRING copy = nullptr;
  if (const hresult copied = duplicate_string(message, &copy); failed(copied)) return copied;
  auto* record = new (std::nothrow) error_record(code, copy);
  if (!record) {
    delete_string(copy);
    return hr::out_of_memory;
  }
  *info = record;
  return hr::ok;
}

}  // namespace ombrel
