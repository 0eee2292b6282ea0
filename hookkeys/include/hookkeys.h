/*
 * libhookkeys: locks the keyboard system-wide while a person cleans it.
 *
 * The program binds this library at start. Keyboard cleaning calls, in order:
 * InitLibrary, GetHookRecPointer, (writes 0 to the record's first word), StartKeyBoardHook,
 * DisableCtrlAltDel; and when it ends, StopKeyBoardHook and EnableCtrlAltDel, but only when the
 * record's first word is non-zero. Whatever happens to the calling process (crash, SIGKILL, the
 * X server gone), the keyboard works again at once.
 */
#ifndef HOOKKEYS_H
#define HOOKKEYS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define HOOKKEYS_EXPORT __attribute__((visibility("default")))

/* The record shared with the caller. Only the first word is part of the contract. */
typedef struct HookRecord {
    /* Non-zero exactly while a grab is held: one bit per mechanism (HOOKKEYS_EVDEV, HOOKKEYS_X11). */
    volatile uint32_t active;
} HookRecord;

#define HOOKKEYS_EVDEV 0x1u
#define HOOKKEYS_X11 0x2u

/* Prepares the library for one use. `identification` names the caller (the maker's web site
 * address); it may be null. May be called again before every use; the result carries no
 * meaning and is always 0. */
HOOKKEYS_EXPORT int InitLibrary(const char *identification);

/* The library's record, or null when no locking mechanism can work in this session (no
 * readable keyboard devices and no X display); the caller then runs without a lock. */
HOOKKEYS_EXPORT HookRecord *GetHookRecPointer(void);

/* Takes the keyboard away from every other program and returns once the grab is held or has
 * failed, so the record's first word is settled when it returns: non-zero on success, left as
 * the caller wrote it (0) on failure. Result: the record's first word. */
HOOKKEYS_EXPORT uint32_t StartKeyBoardHook(void);

/* Gives the keyboard back and clears the record's first word. Safe to call more than once and
 * without a start. */
HOOKKEYS_EXPORT void StopKeyBoardHook(void);

/* Stops what the grab alone does not: the power, suspend and hibernate keys (a logind inhibitor)
 * and, on X11, the server's own terminal-switch and terminate keys (removed from the keymap,
 * which is saved first). Takes effect only while a grab is held, so nothing it does outlives a
 * start that failed. */
HOOKKEYS_EXPORT void DisableCtrlAltDel(void);

/* Undoes DisableCtrlAltDel exactly: releases the inhibitor and restores the saved keymap. Safe to
 * call more than once. */
HOOKKEYS_EXPORT void EnableCtrlAltDel(void);

#ifdef __cplusplus
}
#endif

#endif
