#pragma once

#include <QtGlobal>

namespace platform {

constexpr int SW_SHOW = 5;
constexpr int ERROR_FILE_NOT_FOUND = 2;
constexpr int SE_ERR_NOASSOC = 31;

// Opens a document or web address with whatever the desktop associates with it, the way the
// Windows shell's ShellExecute does, through `xdg-open` started with the target as its single
// argument (never through a shell). Texts are 8-bit in the locale's encoding.
//
// Only the default action is supported: `operation` must be null or empty (or "open"), and
// so must `parameters`; `directory` resolves a relative target. `owner` and `showCmd` are
// accepted for the caller's sake and not used.
//
// Returns a value above 32 once the opener has started; it does not wait for it to finish.
// A local path that does not exist gives ERROR_FILE_NOT_FOUND (2), no opener on PATH (or one
// that cannot be started) SE_ERR_NOASSOC (31), an unsupported verb or parameters
// SE_ERR_NOASSOC as well.
qintptr ShellExecute(void *owner, const char *operation, const char *file, const char *parameters,
                     const char *directory, int showCmd);

} // namespace platform
