#pragma once

// Test controls of the recording stand-in for libhookkeys: it has the library's exports
// and records every call into them.

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// The calls since the last reset, one per line: "InitLibrary <text>", "SetLockSurface" (with
// " (null)" when either argument is null), "GetHookRecPointer",
// "StartKeyBoardHook word=<first word as the caller left it>", "DisableCtrlAltDel",
// "StopKeyBoardHook", "EnableCtrlAltDel".
const char *fakeHookCalls(void);

// Forgets the calls, hands out a record again and fills its first word with a value that is
// neither 0 nor what a start writes, so that a caller's write of 0 shows.
void fakeHookReset(void);

// GetHookRecPointer answers null from now on (until the next reset).
void fakeHookAnswerNull(void);

// What StartKeyBoardHook leaves in the record's first word: non-zero for a hook in place
// (the default), 0 for a start that failed.
void fakeHookSetWordAfterStart(uint32_t word);

// Writes the record's first word now, as the library's thread does the moment its grab is held.
void fakeHookSetWord(uint32_t word);

#ifdef __cplusplus
}
#endif
