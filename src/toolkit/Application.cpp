#include "toolkit/Application.h"

#include "toolkit/Exception.h"

#include <QApplication>
#include <QMessageBox>

namespace tk {

TApplication::TApplication() = default;

TApplication::~TApplication() = default;

void TApplication::destroyForms()
{
    const QList<QPointer<TForm>> forms = std::exchange(m_forms, {});
    for (const QPointer<TForm> &form : forms) {
        if (form) {
            form->BeforeDestruction();
            delete form.data();
        }
    }
}

void TApplication::adopt(TForm *form)
{
    if (!m_mainForm)
        m_mainForm = form;
    m_forms.removeAll(nullptr);
    m_forms.append(form);
}

int TApplication::Run()
{
    if (m_mainForm)
        m_mainForm->Show();
    m_running = true;
    const int status = QApplication::exec();
    m_running = false;
    // Windows still open are destroyed with the application.
    destroyForms();
    return status;
}

void TApplication::Terminate()
{
    // A modal window refuses the plain quit, which closes the windows first; exit ends every
    // running loop, but it must not stop the loops of a program that runs no message loop.
    if (m_running)
        QCoreApplication::exit(0);
    else
        QApplication::quit();
}

QString errorDisplayText(const QString &message)
{
    if (!message.isEmpty() && message.back() > QLatin1Char('.'))
        return message + QLatin1Char('.');
    return message;
}

void TApplication::ShowException(const std::exception &error)
{
    QString message;
    if (auto *own = dynamic_cast<const Exception *>(&error))
        message = own->message();
    else
        message = QString::fromLocal8Bit(error.what());
    QMessageBox box(QMessageBox::Critical, Title, errorDisplayText(message), QMessageBox::Ok);
    box.setObjectName(QStringLiteral("errorDisplay"));
    box.exec();
}

TApplication *Application()
{
    static TApplication application;
    return &application;
}

void guarded(const std::function<void()> &fn)
{
    try {
        fn();
    } catch (const std::exception &error) {
        Application()->ShowException(error);
    }
}

} // namespace tk
