// The program's one window and the handlers of its browse and swap buttons.
#pragma once

#include <QString>
#include <string_view>

#include "main/sealquestions.h"

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMainWindow;
class QProgressBar;
class QPushButton;
class QWidget;

namespace vorlui {

// The widgets, each also findable by its role name as objectName. They live
// as long as window, which owns them.
struct MainWindow {
    QMainWindow* window = nullptr;
    QWidget* centralWidget = nullptr;
    QGroupBox* echoGroup = nullptr;
    QLabel* inputLabel = nullptr;
    QLineEdit* input = nullptr;
    QPushButton* inputButton = nullptr;
    QLabel* outputLabel = nullptr;
    QLineEdit* output = nullptr;
    QPushButton* outputButton = nullptr;
    QLabel* passLabel = nullptr;
    QLineEdit* pass = nullptr;
    QPushButton* swapButton = nullptr;
    QComboBox* split = nullptr;
    QComboBox* doBox = nullptr;  // objectName "do"
    QPushButton* vorlButton = nullptr;
    QProgressBar* cur = nullptr;
    QProgressBar* curf = nullptr;
};

// Builds the window with a run controller on "GO", fills it from the settings
// file and shows it. programPath (the first process argument) gives the
// input field's first value: its directory part; defaultPassword the password
// field's. questions are asked before a seal. Needs a QApplication.
MainWindow createMainWindow(std::string_view programPath, const QString& defaultPassword,
                            SealQuestions questions = dialogQuestions());

}  // namespace vorlui
