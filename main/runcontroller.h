// Turns a press of "GO" into one run on a worker thread, shown on the bars
// and ended with a message box.
#pragma once

#include <QString>

#include "main/sealquestions.h"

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

// Connects the start handler to vorlButton's clicked signal. Before a seal
// it asks with questions: whether to go on with an empty password, and for a
// password other than startPassword (the field's text at start) to be typed
// again; a no, a cancel or a mismatch starts nothing.
void attachRunController(const RunControls& c, const QString& startPassword,
                         SealQuestions questions);

}  // namespace vorlui
