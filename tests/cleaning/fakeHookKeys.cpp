/*
 * Exports the hookkeys library's C functions for tests and logs each call as one line in a shared
 * string. The hook calls read and write the first word of one static record. Tests steer the
 * behaviour through the control functions: a reset before each test, a null answer from
 * GetHookRecPointer, the word a start writes, or a later write such as the library's thread makes.
 */
#include "fakeHookKeys.h"

#include <hookkeys.h>

#include <string>

#define FAKE_EXPORT __attribute__((visibility("default")))

namespace {

// Neither 0 nor HOOKKEYS_X11, so a caller's write of 0 before the start is visible in the log.
constexpr uint32_t untouched = 0xA5A5A5A5u;

std::string g_calls;
HookRecord g_record{untouched};
bool g_answerNull = false;
uint32_t g_wordAfterStart = HOOKKEYS_X11;

void record(const std::string &call)
{
    g_calls += call;
    g_calls += '\n';
}

} // namespace

extern "C" {

FAKE_EXPORT int InitLibrary(const char *identification)
{
    record(std::string("InitLibrary ") + (identification ? identification : "(null)"));
    return 0;
}

FAKE_EXPORT void SetLockSurface(struct wl_display *display, struct wl_surface *surface)
{
    record(std::string("SetLockSurface") + (display && surface ? "" : " (null)"));
}

FAKE_EXPORT HookRecord *GetHookRecPointer(void)
{
    record("GetHookRecPointer");
    return g_answerNull ? nullptr : &g_record;
}

FAKE_EXPORT uint32_t StartKeyBoardHook(void)
{
    // The word is logged before it is overwritten, so the log shows what the caller left there,
    // for example word=0.
    record("StartKeyBoardHook word=" + std::to_string(g_record.active));
    g_record.active = g_wordAfterStart;
    return g_record.active;
}

FAKE_EXPORT void StopKeyBoardHook(void)
{
    record("StopKeyBoardHook");
    g_record.active = 0;
}

FAKE_EXPORT void DisableCtrlAltDel(void)
{
    record("DisableCtrlAltDel");
}

FAKE_EXPORT void EnableCtrlAltDel(void)
{
    record("EnableCtrlAltDel");
}

FAKE_EXPORT const char *fakeHookCalls(void)
{
    return g_calls.c_str();
}

FAKE_EXPORT void fakeHookReset(void)
{
    g_calls.clear();
    g_record.active = untouched;
    g_answerNull = false;
    g_wordAfterStart = HOOKKEYS_X11;
}

FAKE_EXPORT void fakeHookAnswerNull(void)
{
    g_answerNull = true;
}

FAKE_EXPORT void fakeHookSetWordAfterStart(uint32_t word)
{
    g_wordAfterStart = word;
}

FAKE_EXPORT void fakeHookSetWord(uint32_t word)
{
    g_record.active = word;
}

} // extern "C"
