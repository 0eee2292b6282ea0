#include "app/main.h"
#include "toolkit/Application.h"

#include <QApplication>

#include <unistd.h>

int main(int argc, char *argv[])
{
    // The web pane's engine shares the application's graphics context and, run as root, cannot
    // keep Chromium's sandbox; an ordinary user keeps it.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    if (geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QApplication app(argc, argv);

    tk::TApplication *application = tk::Application();
    application->Title = QStringLiteral("Brisko");
    application->CreateForm(MainFormVar);
    return application->Run();
}
