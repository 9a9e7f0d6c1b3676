// Turns a press of "GO" into one run on a worker thread, shown on the bars
// and ended with a message box.
#pragma once

class QComboBox;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace vorlui {

// The widgets a run reads, locks and drives.
struct RunControls {
    QLineEdit* input;
    QLineEdit* output;
    QLineEdit* pass;
    QPushButton* inputButton;
    QPushButton* outputButton;
    QComboBox* split;
    QComboBox* doBox;
    QPushButton* vorlButton;
    QPushButton* swapButton;
    QProgressBar* cur;
    QProgressBar* curf;
};

// Connects the start handler to vorlButton's clicked signal.
void attachRunController(const RunControls& c);

}  // namespace vorlui
