// The window as its tests hold it: owned with every widget in it, and the
// message boxes its runs leave standing.
#pragma once

#include <QApplication>
#include <QList>
#include <QMessageBox>
#include <QWidget>
#include <memory>

#include "main/mainwindow.h"

// Far longer than any run of these tests takes, so that only a hang reaches it.
inline constexpr int RUN_TIMEOUT_MS = 30000;

// The message boxes on screen.
inline QList<QMessageBox*> messageBoxes() {
    QList<QMessageBox*> boxes;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(w);
        if (box != nullptr && box->isVisible()) boxes << box;
    }
    return boxes;
}

struct WindowDeleter {
    void operator()(vorlui::MainWindow* m) const {
        delete m->window;
        delete m;
    }
};
using OwnedWindow = std::unique_ptr<vorlui::MainWindow, WindowDeleter>;
