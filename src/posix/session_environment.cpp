// What a helper is told of the session: an application started for the
// request must see the display the tool decided on, even where it was
// found by default and the application would not look there itself.
#include "posix/session_environment.h"

#include <cstdlib>
#include <cstring>

char **WithSessionDisplay(char **envp, const OpenRequest &request)
{
    if (envp == nullptr || request.display_entry == nullptr)
        return envp;
    std::size_t count = 0;
    while (envp[count] != nullptr)
        ++count;
    char **added = static_cast<char **>(std::malloc((count + 2) * sizeof(char *)));
    if (added != nullptr) {
        std::memcpy(added, envp, count * sizeof(char *));
        added[count] = const_cast<char *>(request.display_entry);
        added[count + 1] = nullptr;
    }
    std::free(envp);
    return added;
}
