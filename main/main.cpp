#include <unistd.h>

#include <QApplication>
#include <cstdio>
#include <iostream>

#include "alg/processguard.h"
#include "loggo/loggo.h"
#include "main/commandline.h"
#include "main/defaultpassword.h"
#include "main/mainwindow.h"

int main(int argc, char** argv) {
    // Answered before Qt, which would need a display.
    if (const auto answer = vorlui::commandLineAnswer(argc, argv, VORL_SETTINGS_FILE)) {
        std::cout << *answer << std::flush;
        return std::cout ? 0 : 1;
    }
    alg::guardProcess();
    QApplication app(argc, argv);
    vorlui::createMainWindow(argc > 0 ? argv[0] : "",
                             vorlui::defaultPassword(QStringLiteral(VORL_SETTINGS_FILE)));
    QApplication::exec();
    // The window is closed: end now, with a run possibly still going. No
    // static destructor may race the worker, so skip them all.
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    loggo::flush();
    _exit(0);
}
