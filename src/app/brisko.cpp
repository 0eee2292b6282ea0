#include "about/ProgramIcon.h"
#include "app/BrowserPane.h"
#include "app/main.h"
#include "platform/WindowSystem.h"
#include "toolkit/Application.h"

#include <QApplication>

namespace {
// The largest of the program icon's sizes set before the main window is shown.
constexpr int startIconSize = 64;
} // namespace

int main(int argc, char *argv[])
{
    BrowserPane::configureEngine();
    windowsystem::applyPreference(argc, argv);
    QApplication app(argc, argv);
    windowsystem::forgetPreference();
    // Title bars and task bars take the small sizes; decoding the large ones (128 and 256 pixels)
    // was most of the program's own work before its first window, so the main window adds them
    // once it is on screen, long before a window switcher could show them.
    QApplication::setWindowIcon(programIcon(startIconSize));

    tk::TApplication *application = tk::Application();
    application->Title = QStringLiteral("Brisko");
    application->CreateForm(MainFormVar);
    return application->Run();
}
