// A reader of the MIME database's glob and subclass lists, just enough to
// tell executable types from the rest, as the desktop names files.
//
// The lists are the text files update-mime-database writes into each
// mime/ folder of XDG_DATA_HOME and XDG_DATA_DIRS: globs2 ("weight:type:
// pattern[:flags]") and subclasses ("type parent"). They are read on the
// program path only, and only for a name with an extension.
#include "posix/mime_types.h"

#include "posix/paths.h"
#include "posix/status.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char kExecutableType[] = "application/x-executable";
// Types asked about on one climb up the subclass tree.
const int kMaxTypes = 32;
// Larger than any list update-mime-database writes.
const off_t kMaxListSize = 64L << 20;

// A list file's whole text, NUL-terminated, from malloc, in *text; null
// there when the folder has no such list, or one that its owner keeps
// from this user, which GIO skips too. Opened without blocking, so that a
// FIFO in its place holds nothing up. A list that is there but is no
// regular file or cannot be read sets *unreadable. Returns kAccepted, or
// the status of the system's shortage that kept it from being read.
INT_PTR ReadList(const char *folder, const char *name, char **text, bool *unreadable)
{
    *text = nullptr;
    std::size_t size = std::strlen(folder) + std::strlen(name) + 7;
    char *path = static_cast<char *>(std::malloc(size));
    if (path == nullptr)
        return kOutOfMemory;
    std::snprintf(path, size, "%s/mime/%s", folder, name);
    int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    int error = errno;
    std::free(path);
    if (fd < 0) {
        if (IsShortage(error))
            return StatusFromShortage(error);
        if (error != ENOENT && error != ENOTDIR && error != EACCES)
            *unreadable = true;
        return kAccepted;
    }
    INT_PTR status = kAccepted;
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size >= kMaxListSize) {
        *unreadable = true;
    } else {
        std::size_t file_size = std::size_t(info.st_size);
        char *read_text = static_cast<char *>(std::malloc(file_size + 1));
        std::size_t done = 0;
        if (read_text == nullptr)
            status = kOutOfMemory;
        while (status == kAccepted && !*unreadable && done < file_size) {
            ssize_t got = read(fd, read_text + done, file_size - done);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0 && IsShortage(errno))
                status = StatusFromShortage(errno);
            else if (got < 0)
                *unreadable = true;
            if (got <= 0)
                break;
            done += std::size_t(got);
        }
        if (status == kAccepted && !*unreadable) {
            read_text[done] = '\0';
            *text = read_text;
        } else {
            std::free(read_text);
        }
    }
    close(fd);
    return status;
}

// Adds a copy of a folder to the list, growing it; false when memory ran out.
bool AddFolder(char ***folders, int *count, const char *folder, std::size_t length)
{
    char **grown =
        static_cast<char **>(std::realloc(*folders, std::size_t(*count + 1) * sizeof(char *)));
    if (grown == nullptr)
        return false;
    *folders = grown;
    grown[*count] = strndup(folder, length);
    if (grown[*count] == nullptr)
        return false;
    ++*count;
    return true;
}

// The data folders, most important first, as the XDG base directory rules
// give them, every one of them, as GIO reads them; relative entries are
// ignored, as those rules require. The list and each folder are from
// malloc; false when memory ran out.
bool DataFolders(char ***folders, int *count)
{
    *folders = nullptr;
    *count = 0;
    bool enough = true;
    const char *home = std::getenv("XDG_DATA_HOME");
    if (home != nullptr && home[0] == '/') {
        enough = AddFolder(folders, count, home, std::strlen(home));
    } else if (const char *user = std::getenv("HOME"); user != nullptr && user[0] == '/') {
        std::size_t size = std::strlen(user) + 14;
        char *folder = static_cast<char *>(std::malloc(size));
        enough = folder != nullptr;
        if (enough) {
            std::snprintf(folder, size, "%s/.local/share", user);
            enough = AddFolder(folders, count, folder, std::strlen(folder));
        }
        std::free(folder);
    }
    const char *dirs = std::getenv("XDG_DATA_DIRS");
    if (dirs == nullptr || dirs[0] == '\0')
        dirs = "/usr/local/share:/usr/share";
    for (const char *entry = dirs; enough;) {
        const char *end = std::strchr(entry, ':');
        std::size_t length = end ? std::size_t(end - entry) : std::strlen(entry);
        if (length > 0 && entry[0] == '/')
            enough = AddFolder(folders, count, entry, length);
        if (end == nullptr)
            break;
        entry = end + 1;
    }
    return enough;
}

bool HasWildcard(const char *text, std::size_t length)
{
    for (std::size_t i = 0; i < length; ++i)
        if (text[i] == '*' || text[i] == '?' || text[i] == '[')
            return true;
    return false;
}

// How well a pattern matches, as GIO ranks matches: a literal name beats
// the longest simple "*.suffix", which beats any other pattern; within a
// rank the higher weight wins.
struct Match {
    int rank;    // 0: none, 1: other pattern, 2: suffix, 3: literal
    long length; // of the suffix, for rank 2
    long weight;
};

int Compare(const Match &a, const Match &b)
{
    if (a.rank != b.rank)
        return a.rank < b.rank ? -1 : 1;
    if (a.length != b.length)
        return a.length < b.length ? -1 : 1;
    if (a.weight != b.weight)
        return a.weight < b.weight ? -1 : 1;
    return 0;
}

char LowerChar(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

bool SameText(const char *a, const char *b, std::size_t length, bool case_sensitive)
{
    for (std::size_t i = 0; i < length; ++i)
        if (case_sensitive ? a[i] != b[i] : LowerChar(a[i]) != LowerChar(b[i]))
            return false;
    return true;
}

// How `pattern` (not NUL-terminated) matches `name`. Every line of the
// list is asked, so the common miss, a "*.suffix" that the name does not
// end with, is told from the suffix's last bytes alone.
Match MatchPattern(const char *pattern, std::size_t length, bool case_sensitive, const char *name,
                   std::size_t name_length)
{
    Match none = {0, 0, 0};
    if (length == 0)
        return none;
    if (pattern[0] == '*' && !HasWildcard(pattern + 1, length - 1)) {
        std::size_t suffix = length - 1;
        if (name_length < suffix ||
            !SameText(name + name_length - suffix, pattern + 1, suffix, case_sensitive))
            return none;
        return Match{2, long(suffix), 0};
    }
    if (!HasWildcard(pattern, length)) {
        if (length != name_length || !SameText(name, pattern, length, case_sensitive))
            return none;
        return Match{3, 0, 0};
    }
    char copy[256];
    char subject[256];
    if (length >= sizeof copy || name_length >= sizeof subject)
        return none;
    for (std::size_t i = 0; i <= length; ++i)
        copy[i] = i == length ? '\0' : case_sensitive ? pattern[i] : LowerChar(pattern[i]);
    for (std::size_t i = 0; i <= name_length; ++i)
        subject[i] = case_sensitive ? name[i] : LowerChar(name[i]);
    return fnmatch(copy, subject, 0) == 0 ? Match{1, 0, 0} : none;
}

// The types a name's best matches give, collected over the globs2 lists.
struct Candidates {
    Match best;
    int count;
    char *types[kMaxTypes];
    // Types whose globs a more important folder has withdrawn.
    int withdrawn_count;
    char *withdrawn[kMaxTypes];
};

// Whether `type` is among the first `count` of `list`.
bool IsListed(char *const *list, int count, const char *type, std::size_t length)
{
    for (int i = 0; i < count; ++i)
        if (std::strlen(list[i]) == length && std::memcmp(list[i], type, length) == 0)
            return true;
    return false;
}

// Adds a copy of `type` to `list` unless it is there already or full.
void AddUniqueType(char **list, int *count, const char *type, std::size_t length)
{
    if (IsListed(list, *count, type, length) || *count >= kMaxTypes)
        return;
    list[*count] = strndup(type, length);
    if (list[*count] != nullptr)
        ++*count;
}

void ClearTypes(char **list, int *count)
{
    for (int i = 0; i < *count; ++i)
        std::free(list[i]);
    *count = 0;
}

// One line of a globs2 list: "weight:type:pattern[:flags]".
struct GlobLine {
    long weight;
    const char *type;
    std::size_t type_length;
    const char *pattern;
    std::size_t pattern_length;
    bool case_sensitive; // the flags hold "cs"
};

// The pattern that withdraws every glob of its type from the less
// important folders.
const char kNoGlobs[] = "__NOGLOBS__";

// Splits a line into its fields; false for a comment or a line without a
// type and a pattern.
bool ParseGlobLine(const char *line, const char *end, GlobLine *parsed)
{
    if (line == end || line[0] == '#')
        return false;
    std::size_t length = std::size_t(end - line);
    const char *type = static_cast<const char *>(std::memchr(line, ':', length));
    const char *pattern =
        type ? static_cast<const char *>(std::memchr(type + 1, ':', std::size_t(end - type - 1)))
             : nullptr;
    if (pattern == nullptr)
        return false;
    ++type;
    ++pattern;
    const char *flags =
        static_cast<const char *>(std::memchr(pattern, ':', std::size_t(end - pattern)));
    parsed->weight = std::strtol(line, nullptr, 10);
    parsed->type = type;
    parsed->type_length = std::size_t(pattern - 1 - type);
    parsed->pattern = pattern;
    parsed->pattern_length = std::size_t((flags ? flags : end) - pattern);
    parsed->case_sensitive = false;
    for (const char *f = flags; f != nullptr && f + 1 < end && !parsed->case_sensitive; ++f)
        parsed->case_sensitive = f[0] == 'c' && f[1] == 's';
    return true;
}

// Whether a line may concern a name that ends in `last` (lower case),
// told from the line's last byte alone: a pattern that ends in a plain
// character matches only names that end in it, which rules out almost
// every line at once. Kept are lines that end in a wildcard, in the "cs"
// of a flag, or in the "_" of a withdrawal.
bool LineMayConcernName(const char *line, const char *end, char last)
{
    char tail = end > line ? LowerChar(end[-1]) : '\0';
    return tail == last || tail == '*' || tail == '?' || tail == ']' || tail == 's' || tail == '_';
}

// How a parsed line matches `name`: case is ignored first, and a match is
// asked again where the line says its case counts.
Match MatchGlobLine(const GlobLine &glob, const char *name, std::size_t name_length)
{
    Match match = MatchPattern(glob.pattern, glob.pattern_length, false, name, name_length);
    if (match.rank > 0 && glob.case_sensitive)
        match = MatchPattern(glob.pattern, glob.pattern_length, true, name, name_length);
    match.weight = glob.weight;
    return match;
}

// Reads one folder's globs2 into `found`; the withdrawals it makes count
// for the less important folders read after it.
void ReadGlobs(const char *text, const char *name, Candidates *found)
{
    std::size_t name_length = std::strlen(name);
    char last = LowerChar(name[name_length - 1]);
    // A withdrawal in this folder hides the type only further down.
    int withdrawn_before = found->withdrawn_count;
    const char *text_end = text + std::strlen(text);
    for (const char *line = text; line < text_end;) {
        const char *end =
            static_cast<const char *>(std::memchr(line, '\n', std::size_t(text_end - line)));
        if (end == nullptr)
            end = text_end;
        const char *next = end < text_end ? end + 1 : end;
        GlobLine glob;
        if (!LineMayConcernName(line, end, last) || !ParseGlobLine(line, end, &glob)) {
            line = next;
            continue;
        }
        line = next;
        if (glob.pattern_length == sizeof kNoGlobs - 1 &&
            std::memcmp(glob.pattern, kNoGlobs, glob.pattern_length) == 0) {
            AddUniqueType(found->withdrawn, &found->withdrawn_count, glob.type, glob.type_length);
            continue;
        }
        Match match = MatchGlobLine(glob, name, name_length);
        if (match.rank == 0 ||
            IsListed(found->withdrawn, withdrawn_before, glob.type, glob.type_length))
            continue;
        int order = Compare(match, found->best);
        if (order > 0) {
            ClearTypes(found->types, &found->count);
            found->best = match;
        }
        if (order >= 0)
            AddUniqueType(found->types, &found->count, glob.type, glob.type_length);
    }
}

// Whether `type` is the executable type or below it, through the
// "type parent" lines of `subclasses` (all folders' lists, one text).
bool IsExecutableType(const char *type, const char *subclasses)
{
    char *seen[kMaxTypes] = {};
    int count = 0;
    AddUniqueType(seen, &count, type, std::strlen(type));
    bool executable = false;
    // Breadth first: `seen` grows as parents are found.
    for (int i = 0; i < count && !executable; ++i) {
        executable = std::strcmp(seen[i], kExecutableType) == 0;
        std::size_t length = std::strlen(seen[i]);
        for (const char *line = subclasses; line != nullptr && *line != '\0' && !executable;) {
            const char *end = std::strchr(line, '\n');
            if (std::strncmp(line, seen[i], length) == 0 && line[length] == ' ') {
                const char *parent = line + length + 1;
                std::size_t parent_length = end ? std::size_t(end - parent) : std::strlen(parent);
                AddUniqueType(seen, &count, parent, parent_length);
            }
            line = end ? end + 1 : nullptr;
        }
    }
    ClearTypes(seen, &count);
    return executable;
}

} // namespace

INT_PTR MimeTypesMakeDocument(const char *path, bool *document)
{
    *document = false;
    const char *slash = std::strrchr(path, '/');
    const char *name = slash ? slash + 1 : path;
    if (!NameHasExtension(name))
        return kAccepted;
    char **folders = nullptr;
    int folder_count = 0;
    INT_PTR status = DataFolders(&folders, &folder_count) ? kAccepted : kOutOfMemory;
    Candidates found = {};
    bool have_database = false;
    // Every folder's subclass list, joined into one text.
    char *subclasses = nullptr;
    std::size_t subclasses_length = 0;
    // A list that is there but cannot be read leaves the name unjudged.
    bool unreadable = false;
    for (int i = 0; i < folder_count && status == kAccepted && !unreadable; ++i) {
        char *globs = nullptr;
        status = ReadList(folders[i], "globs2", &globs, &unreadable);
        if (globs != nullptr) {
            have_database = true;
            ReadGlobs(globs, name, &found);
            std::free(globs);
        }
        char *more = nullptr;
        if (status == kAccepted && !unreadable)
            status = ReadList(folders[i], "subclasses", &more, &unreadable);
        if (more != nullptr) {
            std::size_t length = std::strlen(more);
            char *joined =
                static_cast<char *>(std::realloc(subclasses, subclasses_length + length + 2));
            if (joined == nullptr) {
                status = kOutOfMemory;
            } else {
                subclasses = joined;
                std::memcpy(subclasses + subclasses_length, more, length);
                subclasses_length += length;
                subclasses[subclasses_length++] = '\n';
                subclasses[subclasses_length] = '\0';
            }
            std::free(more);
        }
    }
    for (int i = 0; i < folder_count; ++i)
        std::free(folders[i]);
    std::free(folders);

    // Where the best matches disagree, GIO looks at the content; so does
    // this, by calling the name executable if any of them is.
    bool executable = false;
    for (int i = 0; i < found.count && !executable; ++i)
        executable = IsExecutableType(found.types[i], subclasses ? subclasses : "");
    ClearTypes(found.types, &found.count);
    ClearTypes(found.withdrawn, &found.withdrawn_count);
    std::free(subclasses);
    // An unjudged name must not make the file a program: it is a document.
    *document = status == kAccepted && (unreadable || (have_database && !executable));
    return status;
}
