/*
 * Builds the whole window in one pass: widgets are created with their first texts and click
 * handlers, saved settings then replace some of those texts, the run controller is attached, and
 * the outer layout is installed just before the window is shown. Most widgets start without a
 * parent and get one only when their layout is set on a group or widget, which ties them to the
 * window's lifetime. The returned struct merely borrows the pointers. The handlers capture widget
 * pointers by value, not the local struct, so they keep working after the function has returned.
 */
#include "main/mainwindow.h"

#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QProgressBar>
#include <QPushButton>
#include <string>
#include <utility>

#include "alg/path.h"
#include "main/runcontroller.h"
#include "main/settings.h"

namespace vorlui {

namespace {

// Forwards args to the constructor of a widget or layout and stores role as its objectName. Unless
// a parent is among args, the result has no owner until a layout or a setter adopts it.
template <class Widget, class... Args>
Widget* make(const char* role, Args&&... args) {
    auto* w = new Widget(std::forward<Args>(args)...);
    w->setObjectName(QString::fromLatin1(role));
    return w;
}

QString fromUtf8(const std::string& s) {
    return QString::fromStdString(s);
}

// The directory a field names, else the home directory: an empty start
// would be the working directory, the launcher's hidden state directory.
QString chooserStart(const QString& fieldText) {
    // A relative directory is made absolute against the working directory; text that names a file,
    // or nothing that exists, falls through to the home directory.
    const QFileInfo named(fieldText);
    if (!fieldText.isEmpty() && named.isDir()) return named.absoluteFilePath();
    return QDir::homePath();
}

void browseInto(QLineEdit* field, const QString& caption) {
    const QString dir = QFileDialog::getExistingDirectory(
        nullptr, caption, chooserStart(field->text()), QFileDialog::Options());
    // A cancelled chooser gives an empty text; the field keeps what it had.
    if (dir.isEmpty()) return;
    field->setText(dir + QStringLiteral("/"));
}

void swapDirection(QLineEdit* input, QLineEdit* output, QComboBox* doBox) {
    // Saved first, because the next line overwrites the input field.
    const QString kept = input->text();
    input->setText(output->text());
    output->setText(kept);
    // The direction flips together with the paths, so the output of a seal becomes the input of an
    // open. Any current text other than 加密 selects 加密.
    doBox->setCurrentText(doBox->currentText() == QStringLiteral("加密") ? QStringLiteral("解密")
                                                                         : QStringLiteral("加密"));
}

// The combo boxes are not editable, so setCurrentText selects a matching item and changes nothing
// when there is none: a saved Split of "7G" leaves the box at "1G". Input and Output are copied
// even when empty, replacing the text the field started with.
void applySettings(const MainWindow& w, const Config& c) {
    w.doBox->setCurrentText(fromUtf8(c.Do));
    w.split->setCurrentText(fromUtf8(c.Split));
    w.input->setText(fromUtf8(c.Input));
    w.output->setText(fromUtf8(c.Output));
    // Files written by saveJson carry an empty Pass, which must not erase the default password
    // already in the field.
    if (!c.Pass.empty()) w.pass->setText(fromUtf8(c.Pass));
}

}  // namespace

MainWindow createMainWindow(std::string_view programPath, const QString& defaultPassword,
                            SealQuestions questions) {
    MainWindow w;
    w.window = make<QMainWindow>("window");
    w.centralWidget = make<QWidget>("centralWidget", w.window);
    w.echoGroup = make<QGroupBox>("echoGroup");

    w.inputLabel = make<QLabel>("inputLabel", QStringLiteral("输入："));
    w.input = make<QLineEdit>("input");
    w.input->setText(fromUtf8(alg::dirName(programPath)));

    w.outputLabel = make<QLabel>("outputLabel", QStringLiteral("输出："));
    w.output = make<QLineEdit>("output");
    w.inputButton = make<QPushButton>("inputButton", QStringLiteral("选择"));
    w.outputButton = make<QPushButton>("outputButton", QStringLiteral("选择"));
    // The field is the context object, so its destruction drops the connection and the captured
    // pointer is never used after that.
    QObject::connect(w.inputButton, &QPushButton::clicked, w.input,
                     [input = w.input] { browseInto(input, QStringLiteral("选择输入目录")); });
    QObject::connect(w.outputButton, &QPushButton::clicked, w.output,
                     [output = w.output] { browseInto(output, QStringLiteral("选择输出目录")); });

    w.passLabel = make<QLabel>("passLabel", QStringLiteral("密码："));
    w.pass = make<QLineEdit>("pass");
    w.pass->setEchoMode(QLineEdit::Password);
    w.pass->setText(defaultPassword);

    w.split = make<QComboBox>("split");
    w.split->addItems(
        {QStringLiteral("1G"), QStringLiteral("4G"), QStringLiteral("10G"), QStringLiteral("20G")});
    w.doBox = make<QComboBox>("do");
    w.doBox->addItems({QStringLiteral("加密"), QStringLiteral("解密")});

    w.vorlButton = make<QPushButton>("vorlButton", QStringLiteral("GO"));
    w.cur = make<QProgressBar>("cur");
    w.curf = make<QProgressBar>("curf");
    w.swapButton = make<QPushButton>("swapButton", QStringLiteral("交换"));
    QObject::connect(w.swapButton, &QPushButton::clicked, w.doBox,
                     [input = w.input, output = w.output, doBox = w.doBox] {
                         swapDirection(input, output, doBox);
                     });

    auto* echoLayout = make<QGridLayout>("echoLayout");
    echoLayout->addWidget(w.inputLabel, 0, 0);
    echoLayout->addWidget(w.input, 0, 1);
    echoLayout->addWidget(w.inputButton, 0, 2);
    echoLayout->addWidget(w.outputLabel, 1, 0);
    echoLayout->addWidget(w.output, 1, 1);
    echoLayout->addWidget(w.outputButton, 1, 2);
    echoLayout->addWidget(w.passLabel, 2, 0);
    echoLayout->addWidget(w.pass, 2, 1);
    echoLayout->addWidget(w.swapButton, 2, 2);
    echoLayout->addWidget(w.split, 3, 0);
    echoLayout->addWidget(w.doBox, 3, 1);
    echoLayout->addWidget(w.vorlButton, 3, 2);
    // Starts at row 4 and spans three rows and three columns, thus rows 4 to 6; the second bar
    // therefore starts at row 7.
    echoLayout->addWidget(w.cur, 4, 0, 3, 3);
    echoLayout->addWidget(w.curf, 7, 0, 3, 3);
    w.echoGroup->setLayout(echoLayout);

    auto* layout = make<QGridLayout>("layout");
    layout->addWidget(w.echoGroup, 0, 0);

    // Has to follow addItems above, since setCurrentText can select only items the boxes already
    // hold. Without a readable file the first texts stand.
    if (const std::optional<Config> saved = loadJson()) {
        gConfig = *saved;
        applySettings(w, gConfig);
    }
    // Attached once the password field holds its first text, which a seal
    // takes without asking for it again.
    attachRunController(RunControls{w.input, w.output, w.pass, w.inputButton, w.outputButton,
                                    w.split, w.doBox, w.vorlButton, w.swapButton, w.cur, w.curf},
                        w.pass->text(), std::move(questions));

    w.centralWidget->setLayout(layout);
    w.window->setCentralWidget(w.centralWidget);
    w.window->setMinimumWidth(500);
    w.window->setWindowTitle(QStringLiteral("vorl antexium"));
    w.window->show();
    return w;
}

}  // namespace vorlui
