#pragma once

#include "toolkit/Form.h"

#include <QList>
#include <QPointer>
#include <QString>

#include <exception>

namespace tk {

// The program's application object: its title, its main window, the windows it owns and the
// error display of the message loop.
class TApplication
{
public:
    TApplication();
    ~TApplication();

    QString Title;

    TForm *MainForm() const { return m_mainForm; }

    // Creates a window owned by the application; the first one becomes the main window.
    template <class T> void CreateForm(T *&reference)
    {
        T *form = new T();
        reference = form;
        adopt(form);
        form->afterConstruction();
    }
    void adopt(TForm *form);

    // Shows the main window and runs the message loop until it closes.
    int Run();
    // Ends the message loop that Run runs, and with it every modal window's loop inside it.
    void Terminate();
    void destroyForms();

    // The message loop's error display: a box titled with the title, error icon and OK.
    void ShowException(const std::exception &error);

private:
    QPointer<TForm> m_mainForm;
    bool m_running = false;
    QList<QPointer<TForm>> m_forms;
};

// The process's application object; created on first use.
TApplication *Application();

// The error text shown to the user: a full stop is added when the message's last character
// sorts after ".", as a file name or address usually ends.
QString errorDisplayText(const QString &message);

} // namespace tk
