// A test backend for the shell seam: records the request it is given and
// answers with a chosen status (see request_record.h), so the launcher can
// be run as a real process against any shell status.
#include "shell.h"

#include "request_record.h"

HINSTANCE ShellExecuteA(HWND hwnd, LPCSTR lpOperation, LPCSTR lpFile, LPCSTR lpParameters,
                        LPCSTR lpDirectory, INT nShowCmd)
{
    RecordRequest(hwnd != nullptr, lpOperation, lpFile, lpParameters, lpDirectory, nShowCmd);
    return reinterpret_cast<HINSTANCE>(static_cast<INT_PTR>(ChosenStatus()));
}
