// The Windows library's two entry points (include/shopen.h): the request
// made through the wide shell call from exact UTF-8, in a single-threaded
// apartment, and the failure table's lines.
#include <shopen.h>

#include "shell_status.h"
#include "win/utf8_to_wide.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <objbase.h>
#include <shellapi.h>

static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows' wide characters are UTF-16");

namespace {

// One request, its strings in UTF-16 (null for an absent one), and its
// answer.
struct WideRequest {
    const wchar_t *target;
    const wchar_t *parameters;
    const wchar_t *directory;
    INT_PTR status;
};

// `text` in UTF-16 on the process heap, in *wide (null for null text);
// false with *status set when it is no UTF-8 or memory is short.
bool Widen(const char *text, int refusal, wchar_t **wide, int *status)
{
    *wide = nullptr;
    if (text == nullptr)
        return true;
    long units = Utf8ToWide(text, nullptr, 0);
    if (units < 0) {
        *status = refusal;
        return false;
    }
    size_t capacity = static_cast<size_t>(units) + 1;
    *wide = static_cast<wchar_t *>(HeapAlloc(GetProcessHeap(), 0, capacity * sizeof(wchar_t)));
    if (*wide == nullptr) {
        *status = SHOPEN_OUT_OF_MEMORY;
        return false;
    }
    Utf8ToWide(text, reinterpret_cast<char16_t *>(*wide), capacity);
    return true;
}

void Release(wchar_t *wide)
{
    if (wide != nullptr)
        HeapFree(GetProcessHeap(), 0, wide);
}

// The request on a thread whose apartment is single-threaded, as the
// shell asks; the apartment is left as it was found.
bool RequestInApartment(WideRequest *request)
{
    HRESULT apartment =
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    if (apartment == RPC_E_CHANGED_MODE)
        return false; // the host made it multithreaded
    request->status = reinterpret_cast<INT_PTR>(ShellExecuteW(
        nullptr, L"open", request->target, request->parameters, request->directory, SW_SHOW));
    // S_OK and S_FALSE each take one uninitialisation; a failure none.
    if (SUCCEEDED(apartment))
        CoUninitialize();
    return true;
}

DWORD WINAPI RequestOnOwnThread(LPVOID argument)
{
    WideRequest *request = static_cast<WideRequest *>(argument);
    if (!RequestInApartment(request))
        request->status = SHOPEN_UNKNOWN_FAILURE;
    return 0;
}

int AsStatus(INT_PTR status)
{
    if (status > SHOPEN_LAST_FAILURE)
        return status > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(status);
    return status < 0 ? SHOPEN_UNKNOWN_FAILURE : static_cast<int>(status);
}

} // namespace

extern "C" int shopen_open(const char *target, const char *parameters, const char *directory)
{
    DWORD saved = GetLastError();
    int status = SHOPEN_UNKNOWN_FAILURE;
    wchar_t *wide[3] = {nullptr, nullptr, nullptr};
    // A name that is no UTF-8 names no file; parameters that are none are
    // refused as such.
    if (Widen(target, SHOPEN_FILE_NOT_FOUND, &wide[0], &status) &&
        Widen(parameters, SHOPEN_UNKNOWN_FAILURE, &wide[1], &status) &&
        Widen(directory, SHOPEN_FILE_NOT_FOUND, &wide[2], &status)) {
        WideRequest request = {wide[0], wide[1], wide[2], SHOPEN_UNKNOWN_FAILURE};
        if (RequestInApartment(&request)) {
            status = AsStatus(request.status);
        } else {
            // A multithreaded apartment's thread: the request is made on a
            // thread of the library's own, in an apartment of its own.
            HANDLE thread = CreateThread(nullptr, 0, RequestOnOwnThread, &request, 0, nullptr);
            if (thread == nullptr) {
                status = SHOPEN_OUT_OF_RESOURCES;
            } else {
                WaitForSingleObject(thread, INFINITE);
                CloseHandle(thread);
                status = AsStatus(request.status);
            }
        }
    }
    for (wchar_t *each : wide)
        Release(each);
    SetLastError(saved);
    return status;
}

extern "C" const char *shopen_message(int status)
{
    if (status > SHOPEN_LAST_FAILURE)
        return nullptr;
    return ShellStatusMessage(status);
}

// The DLL's entry: nothing to set up, since nothing of a C runtime is used.
extern "C" BOOL WINAPI ShopenDllEntry(HINSTANCE /*instance*/, DWORD /*reason*/,
                                      LPVOID /*reserved*/)
{
    return TRUE;
}
