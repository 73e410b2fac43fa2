// The entry point of a component's DLL on the platform: loading pins the
// module, so that it stays mapped for the rest of the process, as the last
// release of one of its objects returns through its code on a pool thread
// after its object count has reached 0 (the counterpart of -z nodelete).
// Thread notifications stay on: the static C++ runtime's thread-local
// storage needs them.
#include "Platform.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    HMODULE self = nullptr;
    return GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_PIN | GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                              reinterpret_cast<LPCWSTR>(&DllMain), &self);
  }
  return TRUE;
}
