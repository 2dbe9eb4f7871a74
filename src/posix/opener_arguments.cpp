// The desktop openers' words, and the argv each is given for a request.
#include "posix/opener_arguments.h"

#include "posix/split_parameters.h"

#include <cstdlib>
#include <cstring>

const OpenerWords kGioWords = {"open", nullptr, nullptr};
const OpenerWords kXdgOpenWords = {nullptr, nullptr, nullptr};
const OpenerWords kMacOpenWords = {nullptr, "-a", "--args"};

char **OpenerArguments(const OpenerWords &words, char *program, const OpenRequest &request,
                       char **split)
{
    const char *parameters = request.parameters != nullptr ? request.parameters : "";
    std::size_t length = std::strlen(parameters);
    *split = static_cast<char *>(std::malloc(length + 1));
    char **argv = static_cast<char **>(std::malloc((length + 6) * sizeof(char *)));
    if (*split == nullptr || argv == nullptr) {
        std::free(*split);
        std::free(argv);
        *split = nullptr;
        return nullptr;
    }
    std::size_t count = 0;
    argv[count++] = program;
    if (words.fixed_argument != nullptr)
        argv[count++] = const_cast<char *>(words.fixed_argument);
    bool application =
        request.target->kind == kApplicationTarget && words.application_option != nullptr;
    if (application)
        argv[count++] = const_cast<char *>(words.application_option);
    argv[count++] = request.target->location;
    if (application) {
        std::size_t parts = SplitParameters(parameters, *split, argv + count + 1);
        if (parts > 0) {
            argv[count] = const_cast<char *>(words.arguments_option);
            count += parts + 1;
        }
    }
    argv[count] = nullptr;
    return argv;
}
