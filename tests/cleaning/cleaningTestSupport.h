#pragma once

// What the tests of the cleaning windows share: a main window for the link commands, a
// recording xdg-open on PATH, and modal showing with scripted input.

#include "app/main.h"
#include "toolkit/Application.h"

#include <QCoreApplication>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <functional>

namespace cleaningtest {

// Puts an xdg-open on PATH that only writes its arguments to a file, and gives the program a
// private configuration folder.
class Desktop
{
public:
    Desktop()
    {
        m_openedFile = m_dir.filePath(QStringLiteral("opened.txt"));
        const QString opener = m_dir.filePath(QStringLiteral("xdg-open"));
        QFile script(opener);
        if (script.open(QIODevice::WriteOnly)) {
            script.write("#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + m_openedFile.toLocal8Bit() + "'\n");
            script.close();
            script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        qputenv("PATH", m_dir.path().toLocal8Bit() + ':' + qgetenv("PATH"));
        qputenv("XDG_CONFIG_HOME", m_dir.filePath(QStringLiteral("config")).toLocal8Bit());
    }

    bool isValid() const { return m_dir.isValid(); }

    // Every address or path handed to xdg-open so far.
    QStringList opened() const
    {
        QFile file(m_openedFile);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromLocal8Bit(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

private:
    QTemporaryDir m_dir;
    QString m_openedFile;
};

// The program's main window, for the link labels that call back into it. Its after-start work
// (saving settings, update check, web pane) plays no part here and is dropped.
inline void createMainWindow()
{
    tk::Application()->CreateForm(MainFormVar);
    QCoreApplication::removePostedEvents(MainFormVar);
}

// Shows `form` modally and runs `steps` once it is on screen. Returns the modal result as it
// stood right after the steps: mrCancel when they closed the window, mrNone when it was still
// open (the window is then closed so that the test goes on).
inline int runModal(tk::TForm *form, const std::function<void()> &steps)
{
    int resultAfterSteps = -1;
    QTimer::singleShot(0, form, [&] {
        auto ensureClosed = qScopeGuard([&] {
            if (form->ModalResult() == tk::mrNone)
                form->Close();
        });
        if (!QTest::qWaitForWindowExposed(form))
            return;
        steps();
        resultAfterSteps = form->ModalResult();
    });
    form->ShowModal();
    return resultAfterSteps;
}

// The key table of the windows that a character key closes: every key that produces a
// character (Enter, Esc and Backspace included) closes; modifiers, arrows and function keys
// do not. Columns: key, closes.
// Presses and releases a key with the text X11 gives it (QTest gives Delete none).
inline void typeKey(QWidget *widget, Qt::Key key)
{
    if (key == Qt::Key_Delete)
        QTest::sendKeyEvent(QTest::Click, widget, key, QStringLiteral("\x7f"), Qt::NoModifier);
    else
        QTest::keyClick(widget, key);
}

inline void addCharacterKeyRows()
{
    QTest::addColumn<Qt::Key>("key");
    QTest::addColumn<bool>("closes");
    QTest::newRow("Q") << Qt::Key_Q << true;
    QTest::newRow("letter") << Qt::Key_A << true;
    QTest::newRow("digit") << Qt::Key_7 << true;
    QTest::newRow("space") << Qt::Key_Space << true;
    QTest::newRow("Enter") << Qt::Key_Return << true;
    QTest::newRow("Esc") << Qt::Key_Escape << true;
    QTest::newRow("Backspace") << Qt::Key_Backspace << true;
    QTest::newRow("Shift") << Qt::Key_Shift << false;
    QTest::newRow("Ctrl") << Qt::Key_Control << false;
    QTest::newRow("Alt") << Qt::Key_Alt << false;
    QTest::newRow("arrow") << Qt::Key_Left << false;
    QTest::newRow("function key") << Qt::Key_F5 << false;
    // Delete sends DEL (0x7f) as its text on X11, but it is no character key.
    QTest::newRow("Delete") << Qt::Key_Delete << false;
}

} // namespace cleaningtest
