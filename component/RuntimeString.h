// Runtime strings made from text.
#pragma once

#include "ombrel/runtime/HString.h"

namespace sorvane {

// NUL-terminated UTF-16 text; the empty text gives the empty string.
ombrel::hstring RuntimeStringFromText(const char16_t* text);

// NUL-terminated UTF-8 text (a core message). Ill-formed sequences become
// U+FFFD; text that converts to no code units gives the empty string.
ombrel::hstring Utf8ToRuntimeString(const char* text);

}  // namespace sorvane
