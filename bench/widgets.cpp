// What any Qt Widgets program with text and a menu pays: a window of the main window's size
// (548 x 262) with a menu bar and five push buttons with text, the same kinds of widgets as
// Brisko's main window and nothing else. The budgets are taken against it.
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QWidget>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Widgets"));
    window.setFixedSize(548, 262);
    auto *menuBar = new QMenuBar(&window);
    menuBar->addMenu(QStringLiteral("&File"))->addAction(QStringLiteral("E&xit"));
    menuBar->addMenu(QStringLiteral("&Help"))->addAction(QStringLiteral("&About..."));
    menuBar->setGeometry(0, 0, 548, 20);
    const char *captions[] = {"Clean the &Mouse", "Clean the &Keyboard", "&Test the Keyboard", "Clean the &Screen",
                              "E&xit"};
    int top = 20;
    for (const char *caption : captions) {
        auto *button = new QPushButton(QString::fromLatin1(caption), &window);
        button->setGeometry(0, top, 215, 49);
        top += 48;
    }
    window.show();
    return app.exec();
}
