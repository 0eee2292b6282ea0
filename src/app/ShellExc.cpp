/*
 * Opens targets through the platform shell, handing them over in the locale's 8-bit encoding.
 * ShellRun puts failure reporting on top of the same call.
 */
#include "app/ShellExc.h"

#include "platform/Shell.h"
#include "toolkit/Exception.h"

#include <QClipboard>
#include <QGuiApplication>

namespace {

qintptr shellOpen(const QString &target)
{
    const QByteArray file = target.toLocal8Bit();
    return platform::ShellExecute(nullptr, nullptr, file.constData(), "", "", platform::SW_SHOW);
}

} // namespace

void OpenDocument(const QString &target)
{
    shellOpen(target);
}

bool ShellRun(const QString &command)
{
    return shellRunOutcome(command, shellOpen(command));
}

bool shellRunOutcome(const QString &command, qintptr shellResult)
{
    if (shellResult > 32)
        return true;
    // The clipboard carries the text as the 8-bit text reads in the locale's encoding.
    const QString text = QString::fromLocal8Bit(command.toLocal8Bit());
    // The clipboard is filled before the exception is raised, so it holds the text whatever the
    // caller then does.
    if (QClipboard *clipboard = QGuiApplication::clipboard())
        clipboard->setText(text);
    throw tk::Exception(QStringLiteral("Shell command failed. It has been copied to the clipboard.\r\n%1").arg(text));
}
