// The Windows start of the launcher: the started sign when asked and the
// route's answer to it, the DLL search, then the fitness of the operands
// the request uses, then the one request inside a COM apartment.
#include "win/start_launcher.h"

#include "failure.h"
#include "launcher.h"
#include "shell_status.h"
#include "started_sign.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <objbase.h>

namespace {

// The program's path and the three operands a request can use.
const int kArgumentsUsed = 4;

// Windows 8, and Windows 7 with KB2533623, have it; it is looked up so
// that a Windows without it still starts.
typedef BOOL(WINAPI *SetDefaultDllDirectoriesFunction)(DWORD);

void KeepPlantedLibrariesOut()
{
    FARPROC found = GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetDefaultDllDirectories");
    // Through a generic function pointer, which any other may be cast from.
    auto set_default =
        reinterpret_cast<SetDefaultDllDirectoriesFunction>(reinterpret_cast<void (*)()>(found));
    if (set_default != nullptr && set_default(LOAD_LIBRARY_SEARCH_SYSTEM32))
        return;
    // The older way takes the current folder out, not the tool's own.
    SetDllDirectoryW(L"");
}

bool HasUnpairedSurrogate(const wchar_t *text)
{
    for (; *text != L'\0'; ++text) {
        if (*text >= 0xD800 && *text <= 0xDBFF) {
            if (text[1] < 0xDC00 || text[1] > 0xDFFF)
                return true;
            ++text; // a pair: one character outside the first plane
        } else if (*text >= 0xDC00 && *text <= 0xDFFF) {
            return true;
        }
    }
    return false;
}

bool SameBytes(const char *left, const char *right)
{
    for (; *left == *right; ++left, ++right)
        if (*left == '\0')
            return true;
    return false;
}

// Whether the narrow operand is exactly the wide one in the process's
// code page: nothing lost, nothing fitted onto a look-alike, and not
// split elsewhere (a look-alike quotation mark in an earlier argument
// moves every boundary after it).
bool CarriedExactly(const wchar_t *wide, const char *narrow)
{
    if (HasUnpairedSurrogate(wide))
        return false;
    // An operand is at most a whole command line, 32767 units, and no
    // unit takes more than three bytes in any code page.
    static char converted[3 * 32768];
    UINT code_page = GetACP();
    BOOL lost = FALSE;
    // UTF-8 takes neither the flag nor the question.
    bool utf8 = code_page == CP_UTF8;
    int length = WideCharToMultiByte(code_page, utf8 ? 0 : WC_NO_BEST_FIT_CHARS, wide, -1,
                                     converted, sizeof converted, nullptr, utf8 ? nullptr : &lost);
    return length > 0 && !lost && SameBytes(converted, narrow);
}

bool OperandsWereCarried(int n, char **vector, int wide_n, wchar_t **wide_vector)
{
    int used = n < kArgumentsUsed ? n : kArgumentsUsed;
    int wide_used = wide_n < kArgumentsUsed ? wide_n : kArgumentsUsed;
    if (used != wide_used || vector == nullptr || wide_vector == nullptr)
        return false;
    for (int i = 1; i < used; ++i)
        if (!CarriedExactly(wide_vector[i], vector[i]))
            return false;
    return true;
}

// Whether the WSL route started this process and waits for its sign.
bool SignAsked()
{
    char value[2];
    return GetEnvironmentVariableA(SHOPEN_STARTED_SIGN_VARIABLE, value, sizeof value) == 1 &&
           value[0] == '1';
}

// The WSL route waits a bounded time for this sign that a Windows program
// really runs, since WSL1 hands the start to Windows without a limit.
void GiveStartedSign()
{
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), &kStartedSign, 1, &written, nullptr);
}

// Reads one byte of standard input into `answer`; the count read.
DWORD WINAPI ReadAnswer(void *answer)
{
    DWORD got = 0;
    if (!ReadFile(GetStdHandle(STD_INPUT_HANDLE), answer, 1, &got, nullptr))
        return 0;
    return got;
}

// Whether the route, having heard the sign, said that it still waits: a
// route that gave up at its bound has asked the desktop instead, and a
// request made now would open the target a second time. The read is made
// on a thread of its own, whatever kind of handle interop gave as input,
// and waited for within the bound.
bool RouteStillWaits()
{
    // Static, since a reader given up on may still write it before the
    // process ends.
    static char answer;
    HANDLE reader = CreateThread(nullptr, 0, ReadAnswer, &answer, 0, nullptr);
    if (reader == nullptr)
        return false;
    DWORD got = 0;
    bool answered = WaitForSingleObject(reader, kStartedSignAnswerBoundMs) == WAIT_OBJECT_0 &&
                    GetExitCodeThread(reader, &got) && got == 1 && answer == kStartedSign;
    CloseHandle(reader);
    return answered;
}

// Interop makes the standard handles it gives inheritable; a program the
// shell starts that inherits them would hold the route, and the caller,
// until it ends.
void KeepStandardHandlesFromPrograms()
{
    const DWORD streams[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
    for (DWORD stream : streams) {
        HANDLE handle = GetStdHandle(stream);
        if (handle != nullptr && handle != INVALID_HANDLE_VALUE)
            SetHandleInformation(handle, HANDLE_FLAG_INHERIT, 0);
    }
}

} // namespace

int StartLauncher(int n, char **vector, int wide_n, wchar_t **wide_vector)
{
    if (SignAsked()) {
        GiveStartedSign();
        // No request, and nothing to say: the route has gone on without
        // this process.
        if (!RouteStillWaits())
            return 1;
        KeepStandardHandlesFromPrograms();
    }
    KeepPlantedLibrariesOut();
    if (!OperandsWereCarried(n, vector, wide_n, wide_vector)) {
        // No shell status says this; the line for one without a row is
        // the one that claims nothing untrue.
        ReportShellFailure(kUnknownFailure);
        return 1;
    }
    // The shell may hand the request to extensions that need an apartment
    // of this kind on the calling thread.
    HRESULT apartment = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    int result = RunLauncher(n, vector);
    if (SUCCEEDED(apartment))
        CoUninitialize();
    return result;
}
