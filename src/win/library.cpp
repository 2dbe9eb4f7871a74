// The Windows library's entry points (include/shopen.h): the request made
// through the wide shell call from exact UTF-8, in a single-threaded
// apartment, waited for or on a thread of the library's own whose handle
// an event loop waits on, and the failure table's lines.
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
    HRESULT apartment = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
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

// Widens the request's three strings into `wide`; false with *status set
// where one is no UTF-8 or memory is short.
bool WidenRequest(const char *target, const char *parameters, const char *directory,
                  wchar_t *wide[3], int *status)
{
    // A name that is no UTF-8 names no file; parameters that are none are
    // refused as such.
    return Widen(target, SHOPEN_FILE_NOT_FOUND, &wide[0], status) &&
           Widen(parameters, SHOPEN_UNKNOWN_FAILURE, &wide[1], status) &&
           Widen(directory, SHOPEN_FILE_NOT_FOUND, &wide[2], status);
}

} // namespace

// A request on a thread of the library's own. The shell's call cannot be
// given up on, so the host and the thread each hold the request, and the
// last to let it go frees it; the thread holds the DLL too, so that a
// host that unloads it meanwhile does not pull it from under the thread.
struct shopen_request {
    HANDLE thread;
    wchar_t *wide[3];
    WideRequest request;
    volatile LONG holders;
};

namespace {

void ReleaseRequest(shopen_request *request)
{
    if (InterlockedDecrement(&request->holders) != 0)
        return;
    for (wchar_t *each : request->wide)
        Release(each);
    HeapFree(GetProcessHeap(), 0, request);
}

DWORD WINAPI RequestForLoop(LPVOID argument)
{
    shopen_request *request = static_cast<shopen_request *>(argument);
    if (!RequestInApartment(&request->request))
        request->request.status = SHOPEN_UNKNOWN_FAILURE;
    ReleaseRequest(request);
    HMODULE self = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                       reinterpret_cast<LPCWSTR>(&RequestForLoop), &self);
    FreeLibraryAndExitThread(self, 0); // the hold taken when it was started
    return 0;
}

} // namespace

extern "C" int shopen_open(const char *target, const char *parameters, const char *directory)
{
    DWORD saved = GetLastError();
    int status = SHOPEN_UNKNOWN_FAILURE;
    wchar_t *wide[3] = {nullptr, nullptr, nullptr};
    if (WidenRequest(target, parameters, directory, wide, &status)) {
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

extern "C" int shopen_start(const char *target, const char *parameters, const char *directory,
                            int /*bound_ms*/, shopen_request **request)
{
    DWORD saved = GetLastError();
    *request = nullptr;
    int status = SHOPEN_PENDING;
    shopen_request *made = static_cast<shopen_request *>(
        HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof(shopen_request)));
    if (made == nullptr) {
        status = SHOPEN_OUT_OF_MEMORY;
    } else if (!WidenRequest(target, parameters, directory, made->wide, &status)) {
        made->holders = 1;
        ReleaseRequest(made);
    } else {
        made->request = {made->wide[0], made->wide[1], made->wide[2], SHOPEN_UNKNOWN_FAILURE};
        made->holders = 2;
        HMODULE self = nullptr;
        // The thread's hold on the DLL, let go as it exits.
        if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                                reinterpret_cast<LPCWSTR>(&RequestForLoop), &self))
            self = nullptr;
        made->thread =
            self != nullptr ? CreateThread(nullptr, 0, RequestForLoop, made, 0, nullptr) : nullptr;
        if (made->thread == nullptr) {
            if (self != nullptr)
                FreeLibrary(self);
            status = SHOPEN_OUT_OF_RESOURCES;
            made->holders = 1;
            ReleaseRequest(made);
        } else {
            *request = made;
        }
    }
    SetLastError(saved);
    return status;
}

extern "C" intptr_t shopen_request_waitable(const shopen_request *request)
{
    return reinterpret_cast<intptr_t>(request->thread);
}

extern "C" int shopen_request_status(shopen_request *request)
{
    DWORD saved = GetLastError();
    int status = WaitForSingleObject(request->thread, 0) == WAIT_OBJECT_0
                     ? AsStatus(request->request.status)
                     : SHOPEN_PENDING;
    SetLastError(saved);
    return status;
}

// The shell's call is not given up on: it runs to its end on its thread,
// and its verdict is dropped.
extern "C" void shopen_request_free(shopen_request *request)
{
    if (request == nullptr)
        return;
    DWORD saved = GetLastError();
    CloseHandle(request->thread);
    ReleaseRequest(request);
    SetLastError(saved);
}

extern "C" const char *shopen_message(int status)
{
    if (status > SHOPEN_LAST_FAILURE)
        return nullptr;
    return ShellStatusMessage(status);
}

// The DLL's entry: nothing to set up, since nothing of a C runtime is used.
extern "C" BOOL WINAPI ShopenDllEntry(HINSTANCE /*instance*/, DWORD /*reason*/, LPVOID /*reserved*/)
{
    return TRUE;
}
