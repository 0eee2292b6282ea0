#include "about/ProgramIcon.h"
#include "app/BrowserPane.h"
#include "app/main.h"
#include "toolkit/Application.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    BrowserPane::configureEngine();
    QApplication app(argc, argv);
    QApplication::setWindowIcon(programIcon());

    tk::TApplication *application = tk::Application();
    application->Title = QStringLiteral("Brisko");
    application->CreateForm(MainFormVar);
    return application->Run();
}
