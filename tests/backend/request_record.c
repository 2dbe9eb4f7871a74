/* Keeps to a few C runtime calls so that every build, the Windows ones on
 * the project's own import libraries included, can link it. */
#include "request_record.h"

#include <stdio.h>
#include <stdlib.h>

static void RecordString(FILE *record, const char *name, const char *value)
{
    static const char digits[] = "0123456789abcdef";
    fputs(name, record);
    fputc(':', record);
    if (value == NULL) {
        fputs("null", record);
    } else {
        for (const unsigned char *p = (const unsigned char *)value; *p != '\0'; ++p) {
            fputc(digits[*p >> 4], record);
            fputc(digits[*p & 15], record);
        }
    }
    fputc('\n', record);
}

void RecordValue(const char *name, const char *value)
{
    const char *path = getenv("SHOPEN_RECORD");
    FILE *record = path ? fopen(path, "ab") : NULL;
    if (record == NULL)
        return;
    RecordString(record, name, value);
    fclose(record);
}

void RecordRequest(int has_owner, const char *verb, const char *file, const char *parameters,
                   const char *directory, int show)
{
    const char *path = getenv("SHOPEN_RECORD");
    FILE *record = path ? fopen(path, "ab") : NULL;
    if (record == NULL)
        return;
    fputs(has_owner ? "hwnd:set\n" : "hwnd:null\n", record);
    RecordString(record, "verb", verb);
    RecordString(record, "file", file);
    RecordString(record, "parameters", parameters);
    RecordString(record, "directory", directory);
    fputs("show:", record);
    if (show >= 0 && show <= 9)
        fputc('0' + show, record);
    else
        fputs("out of range", record);
    fputc('\n', record);
    fclose(record);
}

long long ChosenStatus(void)
{
    const char *status = getenv("SHOPEN_STATUS");
    return status ? strtoll(status, NULL, 10) : 42;
}
