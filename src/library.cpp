// The C library's blocking entry points (include/shopen.h): one request
// waited for in the calling thread, over the requests an event loop waits
// on (posix/request_helper.cpp), and the failure table that the tool uses.
#include <shopen.h>

#include "shell_status.h"

#include <errno.h>
#include <poll.h>

// The header is plain C and holds its own copy of the statuses: each one
// must be the list's, and the list must have no row the header lacks.
static_assert(SHOPEN_OUT_OF_RESOURCES == kOutOfResources, "status 0");
static_assert(SHOPEN_UNKNOWN_FAILURE == kUnknownFailure, "status 1");
static_assert(SHOPEN_FILE_NOT_FOUND == kFileNotFound, "status 2");
static_assert(SHOPEN_PATH_NOT_FOUND == kPathNotFound, "status 3");
static_assert(SHOPEN_ACCESS_DENIED == kAccessDenied, "status 5");
static_assert(SHOPEN_OUT_OF_MEMORY == kOutOfMemory, "status 8");
static_assert(SHOPEN_BAD_FORMAT == kBadFormat, "status 11");
static_assert(SHOPEN_SHARING_VIOLATION == kSharingViolation, "status 26");
static_assert(SHOPEN_ASSOCIATION_INCOMPLETE == kAssociationIncomplete, "status 27");
static_assert(SHOPEN_DDE_TIMEOUT == kDdeTimeout, "status 28");
static_assert(SHOPEN_DDE_FAILED == kDdeFailed, "status 29");
static_assert(SHOPEN_DDE_BUSY == kDdeBusy, "status 30");
static_assert(SHOPEN_NO_ASSOCIATION == kNoAssociation, "status 31");
static_assert(SHOPEN_DLL_NOT_FOUND == kDllNotFound, "status 32");
namespace {

constexpr int kListedStatuses[] = {
#define SHOPEN_LISTED_STATUS(value, name, message) name,
    SHOPEN_SHELL_STATUSES(SHOPEN_LISTED_STATUS)
#undef SHOPEN_LISTED_STATUS
};

constexpr int kListedCount = sizeof kListedStatuses / sizeof kListedStatuses[0];

constexpr bool ListedFailuresFrom(int row)
{
    return row == kListedCount ||
           (kListedStatuses[row] >= 0 && kListedStatuses[row] <= SHOPEN_LAST_FAILURE &&
            ListedFailuresFrom(row + 1));
}

} // namespace

static_assert(kListedCount == 13, "every row of the list has its constant in include/shopen.h");
static_assert(ListedFailuresFrom(0), "the list's statuses are at most 32");

extern "C" int shopen_open(const char *target, const char *parameters, const char *directory)
{
    // The header promises errno as the caller left it.
    int saved = errno;
    shopen_request *request = nullptr;
    int status = shopen_start(target, parameters, directory, SHOPEN_DEFAULT_BOUND, &request);
    if (status == SHOPEN_PENDING) {
        struct pollfd ready = {static_cast<int>(shopen_request_waitable(request)), POLLIN, 0};
        while ((status = shopen_request_status(request)) == SHOPEN_PENDING)
            poll(&ready, 1, -1);
        shopen_request_free(request);
    }
    errno = saved;
    return status;
}

extern "C" const char *shopen_message(int status)
{
    if (status > SHOPEN_LAST_FAILURE)
        return nullptr;
    return ShellStatusMessage(status);
}
