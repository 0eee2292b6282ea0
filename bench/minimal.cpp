// The floor for any Qt Widgets program on this machine: one titled window, shown, nothing else.
// Built a second time linked with the web engine and preparing it as a program embedding it
// must (a shared OpenGL context), to tell what those two cost before any page exists.
#include <QApplication>
#include <QWidget>

int main(int argc, char *argv[])
{
#ifdef BENCH_WITH_WEB_ENGINE
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
#endif
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Minimal"));
    window.show();
    return app.exec();
}
