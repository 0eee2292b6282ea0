#pragma once

#include <QString>
#include <QtGlobal>

// Opens a document (full path) or web address with the desktop's default application. Fire
// and forget: a target that cannot be opened has no visible effect.
void OpenDocument(const QString &target);

// Opens a document or web address like OpenDocument and returns true once the desktop has
// accepted it. When it cannot, the text goes to the clipboard, so that the user can paste it
// into a browser or a terminal, and a tk::Exception is raised; it never returns false.
bool ShellRun(const QString &command);

// The part of ShellRun that follows the shell call, given the shell's result: above 32 is
// success.
bool shellRunOutcome(const QString &command, qintptr shellResult);
