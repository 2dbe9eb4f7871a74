// No desktop session, no opener: where nothing graphical can show the
// target, an opener would start an application that dies at once for
// want of a display, and report success.
#include "posix/desktop_session.h"

#include "posix/paths.h"
#include "shell_status.h"

#include <cstdlib>
#include <cstring>

#include <sys/stat.h>

namespace {

bool IsSetAndNotEmpty(const char *name)
{
    const char *value = std::getenv(name);
    return value != nullptr && value[0] != '\0';
}

// A session bus can still activate applications on a desktop that this
// session does not show, so it counts as a desktop. Sets *found and
// returns kRouteDidNotAnswer, or kOutOfMemory.
INT_PTR FindSessionBus(bool *found)
{
    *found = IsSetAndNotEmpty("DBUS_SESSION_BUS_ADDRESS");
    const char *runtime = std::getenv("XDG_RUNTIME_DIR");
    if (*found || runtime == nullptr || runtime[0] == '\0')
        return kRouteDidNotAnswer;
    char *bus = JoinPath(runtime, std::strlen(runtime), "bus");
    if (bus == nullptr)
        return kOutOfMemory;
    struct stat info;
    *found = stat(bus, &info) == 0 && S_ISSOCK(info.st_mode);
    std::free(bus);
    return kRouteDidNotAnswer;
}

} // namespace

INT_PTR RefuseWithoutDesktop(const OpenRequest & /*request*/)
{
    if (IsSetAndNotEmpty("DISPLAY") || IsSetAndNotEmpty("WAYLAND_DISPLAY"))
        return kRouteDidNotAnswer;
    bool bus = false;
    INT_PTR status = FindSessionBus(&bus);
    if (status != kRouteDidNotAnswer)
        return status;
    return bus ? kRouteDidNotAnswer : kNoAssociation;
}
