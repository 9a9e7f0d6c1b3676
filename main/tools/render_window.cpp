// Saves a picture of the window as it looks at start, for the documentation.
// Run it on the offscreen platform from a directory without a settings file.
#include <QApplication>
#include <QMainWindow>
#include <QPixmap>
#include <cstdio>

#include "main/defaultpassword.h"
#include "main/mainwindow.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.png\n", argv[0]);
        return 2;
    }
    QApplication app(argc, argv);
    // As the installed program would show it.
    const vorlui::MainWindow w = vorlui::createMainWindow(
        "/usr/bin/vorl", vorlui::defaultPassword(QStringLiteral(VORL_SETTINGS_FILE)));
    QApplication::processEvents();
    if (!w.window->grab().save(QString::fromLocal8Bit(argv[1]))) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
