/* The executable's load configuration: the loader takes even the DLLs the
 * tool imports from the system folder alone, never from beside the tool
 * (DependentLoadFlags, Windows 10 version 1607 and later), and Control
 * Flow Guard checks every indirect call against the functions the linker
 * lists (Windows 8.1 and later).
 *
 * The linker points the image's load configuration entry at
 * _load_config_used and writes the guard tables and counts into the
 * symbols it defines (__guard_fids_table and the rest). mingw-w64's
 * headers stop before the guard fields, so the layout is written out here,
 * as Windows reads it; its pointer-sized fields follow the image's pointer
 * size. C, so that no name is decorated beyond the platform's own. */
#include <stdint.h>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

typedef struct {
    DWORD Size;
    DWORD TimeDateStamp;
    WORD MajorVersion;
    WORD MinorVersion;
    DWORD GlobalFlagsClear;
    DWORD GlobalFlagsSet;
    DWORD CriticalSectionDefaultTimeout;
    ULONG_PTR DeCommitFreeBlockThreshold;
    ULONG_PTR DeCommitTotalFreeThreshold;
    ULONG_PTR LockPrefixTable;
    ULONG_PTR MaximumAllocationSize;
    ULONG_PTR VirtualMemoryThreshold;
#if defined(_WIN64)
    ULONG_PTR ProcessAffinityMask;
    DWORD ProcessHeapFlags;
#else
    DWORD ProcessHeapFlags;
    ULONG_PTR ProcessAffinityMask;
#endif
    WORD CSDVersion;
    WORD DependentLoadFlags;
    ULONG_PTR EditList;
    const void *SecurityCookie;
    const void *SEHandlerTable;
    const void *SEHandlerCount;
    const void *GuardCFCheckFunctionPointer;
    const void *GuardCFDispatchFunctionPointer;
    const void *GuardCFFunctionTable;
    const void *GuardCFFunctionCount;
    /* GuardFlags is a DWORD that the linker gives as an absolute symbol,
     * which C can place only in a pointer-sized slot. On 64-bit the slot
     * also holds the code integrity's Flags and Catalog (both 0), which
     * the value, below 2^32, leaves 0. */
    const void *GuardFlags;
#if !defined(_WIN64)
    WORD CodeIntegrityFlags;
    WORD CodeIntegrityCatalog;
#endif
    DWORD CodeIntegrityCatalogOffset;
    DWORD CodeIntegrityReserved;
    const void *GuardAddressTakenIatEntryTable;
    const void *GuardAddressTakenIatEntryCount;
    const void *GuardLongJumpTargetTable;
    const void *GuardLongJumpTargetCount;
} LoadConfiguration;

/* What lld defines: the guard tables, their counts and the flags. */
extern const char __guard_fids_table[], __guard_fids_count[], __guard_flags[];
extern const char __guard_iat_table[], __guard_iat_count[];
extern const char __guard_longjmp_table[], __guard_longjmp_count[];
#if defined(_M_IX86) || defined(__i386__)
/* With -safeseh the table of the image's exception handlers: it has none. */
extern const char __safe_se_handler_table[], __safe_se_handler_count[];
#endif

/* The check Windows puts in place of these at load when it enforces the
 * guard; until then, and on a Windows without it, a call goes as it is.
 * They lie in .00cfg, which the linker makes read-only. */
#if defined(_M_IX86) || defined(__i386__)
static void __fastcall NoCheck(uintptr_t target)
#else
static void NoCheck(uintptr_t target)
#endif
{
    (void)target;
}
__attribute__((used, section(".00cfg"))) void *const __guard_check_icall_fptr = (void *)NoCheck;

#if defined(__x86_64__)
/* On x64 the call itself goes through the dispatch, with its target in rax. */
__attribute__((naked)) static void NoDispatch(void)
{
    __asm__("jmp *%rax");
}
__attribute__((used, section(".00cfg"))) void *const __guard_dispatch_icall_fptr =
    (void *)NoDispatch;
#endif

__attribute__((used)) const LoadConfiguration _load_config_used = {
    .Size = sizeof(LoadConfiguration),
    .DependentLoadFlags = LOAD_LIBRARY_SEARCH_SYSTEM32,
#if defined(_M_IX86) || defined(__i386__)
    .SEHandlerTable = __safe_se_handler_table,
    .SEHandlerCount = __safe_se_handler_count,
#endif
    .GuardCFCheckFunctionPointer = &__guard_check_icall_fptr,
#if defined(__x86_64__)
    .GuardCFDispatchFunctionPointer = &__guard_dispatch_icall_fptr,
#endif
    .GuardCFFunctionTable = __guard_fids_table,
    .GuardCFFunctionCount = __guard_fids_count,
    .GuardFlags = __guard_flags,
    .GuardAddressTakenIatEntryTable = __guard_iat_table,
    .GuardAddressTakenIatEntryCount = __guard_iat_count,
    .GuardLongJumpTargetTable = __guard_longjmp_table,
    .GuardLongJumpTargetCount = __guard_longjmp_count,
};
