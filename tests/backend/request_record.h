/* What the test backends of the shell seam share: the record of one
 * request, and the status they were told to answer with.
 *
 * SHOPEN_RECORD names the file that receives the request, one value a line
 * as "name:" followed by the value's bytes in hex, or "name:null" for an
 * absent one. SHOPEN_STATUS is the status to return, in decimal (42 when
 * unset). A line whose value is not hex is not this format's; RecordValue
 * writes one more "name:hex" line. Usable from C and C++. */
#ifndef SHOPEN_TESTS_REQUEST_RECORD_H
#define SHOPEN_TESTS_REQUEST_RECORD_H

#ifdef __cplusplus
extern "C" {
#endif

/* One more value for the request recorded next, by the same rule. */
void RecordValue(const char *name, const char *value);
void RecordRequest(int has_owner, const char *verb, const char *file, const char *parameters,
                   const char *directory, int show);
long long ChosenStatus(void);

#ifdef __cplusplus
}
#endif

#endif
