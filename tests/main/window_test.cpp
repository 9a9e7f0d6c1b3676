/*
 * Drives the main window as a user would and checks what it shows: its starting values, its
 * layout, the swap button and the two directory choosers. Each row gets a fresh temporary working
 * directory and then a new window. The order matters, because the window reads its settings file
 * while it is created, so a test that needs one writes it first. Tests that open a chooser arm a
 * timer before the click, since the chooser is answered while the click is still being handled.
 * The results are compared after the click returns.
 */
#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QtTest>
#include <functional>
#include <memory>
#include <optional>

#include "main/mainwindow.h"
#include "main/settings.h"
#include "ownedwindow.h"
#include "tempcwd.h"

using vorlui::MainWindow;

namespace {

// Answers the directory chooser that the next button press opens.
void whenChooserOpens(std::function<void(QFileDialog*)> answer) {
    // Must be armed before the click, because the chooser runs its own event loop inside the click
    // handler and the timer goes on ticking there.
    auto* poll = new QTimer();
    QObject::connect(poll, &QTimer::timeout, [poll, answer] {
        // The chooser has no parent, as browse checks, so it is found among the top-level widgets.
        // Hidden ones are passed over.
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* chooser = qobject_cast<QFileDialog*>(w);
            if (chooser == nullptr || !chooser->isVisible()) continue;
            poll->deleteLater();
            // Stopped before the answer, so that a further tick cannot answer the same chooser
            // twice. The deletion is deferred because the timer is still emitting the signal that
            // runs this lambda.
            poll->stop();
            answer(chooser);
            return;
        }
    });
    poll->start(10);
}

}  // namespace

class WindowTest : public QObject {
    Q_OBJECT

  private slots:
    void init() {
        cwd.emplace();
        QVERIFY(cwd->isValid());
    }
    void cleanup() {
        // The window goes before the directory, so it never outlives the working directory it was
        // created in.
        w.reset();
        cwd.reset();
    }

    void startsFromSettings_data() {
        QTest::addColumn<QString>("programPath");
        QTest::addColumn<QByteArray>("defaultPassword");
        QTest::addColumn<QByteArray>("settings");  // null: no file
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("pass");
        QTest::addColumn<QString>("split");
        QTest::addColumn<QString>("mode");

        const QString bin = QStringLiteral("/opt/vorl/bin/vorl");
        const QString binDir = QStringLiteral("/opt/vorl/bin");
        const QString seal = QStringLiteral("加密");
        const QString open = QStringLiteral("解密");
        // Without a file the input field shows the directory of the program, the output is empty,
        // and both boxes stand on their first item.
        QTest::newRow("no file") << bin << QByteArray() << QByteArray() << binDir << ""
                                 << ""
                                 << "1G" << seal;
        QTest::newRow("no file, default password")
            << bin << QByteArray("314159") << QByteArray() << binDir << ""
            << "314159"
            << "1G" << seal;
        QTest::newRow("program without directory") << "vorl" << QByteArray() << QByteArray() << "."
                                                   << ""
                                                   << ""
                                                   << "1G" << seal;
        // The path is tidied as text: the double slash and "/./" go, and "lib/.." cancels out,
        // which leaves /opt/vorl/bin.
        QTest::newRow("program path cleaned")
            << "/opt//vorl/./lib/../bin/vorl" << QByteArray() << QByteArray() << binDir << ""
            << ""
            << "1G" << seal;
        QTest::newRow("program in root") << "/vorl" << QByteArray() << QByteArray() << "/"
                                         << ""
                                         << ""
                                         << "1G" << seal;
        // The empty "Pass" in the file does not clear the field: the default password stays. Saved
        // files have it empty, so this is the usual case.
        QTest::newRow("open mode, 20G")
            << bin << QByteArray("314159")
            << QByteArray(R"({"Input":"/a/","Output":"/b/","Do":"解密","Split":"20G","Pass":""})")
            << "/a/"
            << "/b/"
            << "314159"
            << "20G" << open;
        // 5G is not among the four items, so the box stays on its first one instead of gaining an
        // entry.
        QTest::newRow("part size not offered")
            << bin << QByteArray() << QByteArray(R"({"Input":"/a/","Split":"5G"})") << "/a/"
            << ""
            << ""
            << "1G" << seal;
        QTest::newRow("items match in exact case only")
            << bin << QByteArray() << QByteArray(R"({"Input":"/a/","Split":"20g","Do":"x"})")
            << "/a/"
            << ""
            << ""
            << "1G" << seal;
        // Once a file has been read, its record decides the paths: a missing Input empties the
        // field and does not fall back to the program's directory.
        QTest::newRow("no Input empties input")
            << bin << QByteArray() << QByteArray(R"({"Output":"/b/"})") << ""
            << "/b/"
            << ""
            << "1G" << seal;
        QTest::newRow("empty object empties both fields")
            << bin << QByteArray("314159") << QByteArray("{}") << ""
            << ""
            << "314159"
            << "1G" << seal;
        // The member is written in lower case here and still counts as Pass.
        QTest::newRow("Pass replaces default password")
            << bin << QByteArray("314159") << QByteArray(R"({"pass":"hunter2"})") << ""
            << ""
            << "hunter2"
            << "1G" << seal;
        QTest::newRow("Pass without default password")
            << bin << QByteArray() << QByteArray(R"({"Pass":"hunter2"})") << ""
            << ""
            << "hunter2"
            << "1G" << seal;
        // The number for Split refuses the whole file, so its Input and Do are dropped too, and
        // the window starts as if there were no file.
        QTest::newRow("invalid file: initial state")
            << bin << QByteArray("314159")
            << QByteArray(R"({"Input":"/a/","Do":"解密","Split":20})") << binDir << ""
            << "314159"
            << "1G" << seal;
    }

    void startsFromSettings() {
        QFETCH(QString, programPath);
        QFETCH(QByteArray, defaultPassword);
        QFETCH(QByteArray, settings);
        // A null array means no file at all, which the rows keep apart from a file holding "{}".
        if (!settings.isNull()) QVERIFY(writeAll(cwd->path(".vorlantexium.json"), settings));

        create(programPath, QString::fromUtf8(defaultPassword));

        QTEST(w->input->text(), "input");
        QTEST(w->output->text(), "output");
        QTEST(w->pass->text(), "pass");
        QTEST(w->split->currentText(), "split");
        QTEST(w->doBox->currentText(), "mode");
    }

    void loadedSettingsBecomeGConfig() {
        // This is a global that outlives windows, so it is emptied first; values from an earlier
        // test could otherwise pass for loaded ones.
        vorlui::gConfig = {};
        QVERIFY(writeAll(cwd->path(".vorlantexium.json"),
                         R"({"Input":"/a/","Output":"/b/","Do":"x","Split":"5G","Pass":"p"})"));
        create(QStringLiteral("/bin/vorl"));
        QCOMPARE(vorlui::gConfig.Input, std::string("/a/"));
        QCOMPARE(vorlui::gConfig.Output, std::string("/b/"));
        // The record keeps "x" and "5G" as they were read, although neither is an item of its box,
        // which shows its first item in that case.
        QCOMPARE(vorlui::gConfig.Do, std::string("x"));
        QCOMPARE(vorlui::gConfig.Split, std::string("5G"));
        QCOMPARE(vorlui::gConfig.Pass, std::string("p"));
    }

    void controlsInTheirCells_data() {
        // The role is the object name that findChild looks up, so renaming a control in the window
        // breaks its row here.
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("column");
        QTest::addColumn<int>("rowSpan");
        QTest::addColumn<int>("columnSpan");

        QTest::newRow("inputLabel") << "inputLabel"
                                    << "输入：" << 0 << 0 << 1 << 1;
        QTest::newRow("input") << "input"
                               << "" << 0 << 1 << 1 << 1;
        QTest::newRow("inputButton") << "inputButton"
                                     << "选择" << 0 << 2 << 1 << 1;
        QTest::newRow("outputLabel") << "outputLabel"
                                     << "输出：" << 1 << 0 << 1 << 1;
        QTest::newRow("output") << "output"
                                << "" << 1 << 1 << 1 << 1;
        QTest::newRow("outputButton") << "outputButton"
                                      << "选择" << 1 << 2 << 1 << 1;
        QTest::newRow("passLabel") << "passLabel"
                                   << "密码：" << 2 << 0 << 1 << 1;
        QTest::newRow("pass") << "pass"
                              << "" << 2 << 1 << 1 << 1;
        QTest::newRow("swapButton") << "swapButton"
                                    << "交换" << 2 << 2 << 1 << 1;
        QTest::newRow("split") << "split"
                               << "1G" << 3 << 0 << 1 << 1;
        QTest::newRow("do") << "do"
                            << "加密" << 3 << 1 << 1 << 1;
        QTest::newRow("vorlButton") << "vorlButton"
                                    << "GO" << 3 << 2 << 1 << 1;
        // The two bars are three rows high and as wide as the grid: this one covers rows 4 to 6
        // and the next one rows 7 to 9, which makes the ten rows checked below.
        QTest::newRow("cur") << "cur"
                             << "" << 4 << 0 << 3 << 3;
        QTest::newRow("curf") << "curf"
                              << "" << 7 << 0 << 3 << 3;
    }

    void controlsInTheirCells() {
        QFETCH(QString, role);
        QFETCH(QString, text);
        create(QStringLiteral("/"));
        auto* layout = qobject_cast<QGridLayout*>(w->echoGroup->layout());
        QVERIFY(layout != nullptr);
        // One for each row of the data table, so a control added to the grid needs a row there and
        // a new count here.
        QCOMPARE(layout->count(), 14);
        QCOMPARE(layout->rowCount(), 10);
        QCOMPARE(layout->columnCount(), 3);

        auto* control = w->window->findChild<QWidget*>(role);
        QVERIFY(control != nullptr);
        const int index = layout->indexOf(control);
        QVERIFY(index >= 0);
        // Start at -1, which no cell has, so a position that was not filled in cannot match a row.
        int row = -1, column = -1, rowSpan = -1, columnSpan = -1;
        layout->getItemPosition(index, &row, &column, &rowSpan, &columnSpan);
        QTEST(row, "row");
        QTEST(column, "column");
        QTEST(rowSpan, "rowSpan");
        QTEST(columnSpan, "columnSpan");
        // No alignment flags means that the control fills its cell; any flag would shrink it to
        // its preferred size.
        QCOMPARE(layout->itemAt(index)->alignment(), Qt::Alignment());

        // Each cast fits just one kind of control, so the expected text is compared for labels,
        // buttons and boxes. The line edits and bars carry an empty text in the table that is not
        // looked at.
        if (auto* label = qobject_cast<QLabel*>(control)) QCOMPARE(label->text(), text);
        if (auto* button = qobject_cast<QPushButton*>(control)) QCOMPARE(button->text(), text);
        if (auto* box = qobject_cast<QComboBox*>(control)) {
            QCOMPARE(box->currentText(), text);
            QVERIFY(!box->isEditable());
        }
        if (auto* bar = qobject_cast<QProgressBar*>(control)) {
            QCOMPARE(bar->minimum(), 0);
            QCOMPARE(bar->maximum(), 100);
            // One below the minimum, which is how QProgressBar marks that it has no progress yet.
            // A value of 0 would mean a run at its start.
            QCOMPARE(bar->value(), -1);
        }
    }

    void windowFrame() {
        create(QStringLiteral("/bin/vorl"));
        QCOMPARE(w->window->objectName(), QStringLiteral("window"));
        QCOMPARE(w->window->windowTitle(), QStringLiteral("vorl antexium"));
        QVERIFY(w->window->isVisible());
        QCOMPARE(w->window->parent(), nullptr);
        QCOMPARE(w->window->centralWidget(), w->centralWidget);
        QCOMPARE(w->centralWidget->objectName(), QStringLiteral("centralWidget"));
        QCOMPARE(w->echoGroup->objectName(), QStringLiteral("echoGroup"));
        QCOMPARE(w->echoGroup->title(), QString());

        auto* layout = qobject_cast<QGridLayout*>(w->centralWidget->layout());
        QVERIFY(layout != nullptr);
        QCOMPARE(layout->count(), 1);
        int row = -1, column = -1, rowSpan = -1, columnSpan = -1;
        layout->getItemPosition(layout->indexOf(w->echoGroup), &row, &column, &rowSpan,
                                &columnSpan);
        QCOMPARE(row, 0);
        QCOMPARE(column, 0);

        QCOMPARE(w->pass->echoMode(), QLineEdit::Password);
        // The order counts as well as the contents, because the first item is what a window
        // without usable settings starts with.
        QCOMPARE(itemsOf(w->split), QStringList({"1G", "4G", "10G", "20G"}));
        QCOMPARE(itemsOf(w->doBox), QStringList({"加密", "解密"}));

        QCOMPARE(w->window->minimumWidth(), 500);
        // Asks for less than the minimum width, and Qt widens it to 500.
        w->window->resize(200, 300);
        QCOMPARE(w->window->width(), 500);
    }

    void swapTwiceRestores_data() {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("swappedMode");

        QTest::newRow("seal becomes open") << "/a/"
                                           << "/b/"
                                           << "加密"
                                           << "解密";
        QTest::newRow("open becomes seal") << "/a/"
                                           << "/b/"
                                           << "解密"
                                           << "加密";
        // The mode still flips when there is nothing to exchange.
        QTest::newRow("empty fields") << ""
                                      << ""
                                      << "加密"
                                      << "解密";
        QTest::newRow("one field empty") << "/a/"
                                         << ""
                                         << "解密"
                                         << "加密";
    }

    void swapTwiceRestores() {
        QFETCH(QString, input);
        QFETCH(QString, output);
        QFETCH(QString, mode);
        QFETCH(QString, swappedMode);
        create(QStringLiteral("/bin/vorl"));
        w->input->setText(input);
        w->output->setText(output);
        w->doBox->setCurrentText(mode);

        // The first press exchanges the paths and flips the mode: "/a/", "" and 解密 become "",
        // "/a/" and 加密. The second press does the same again and so has to arrive at the start.
        QTest::mouseClick(w->swapButton, Qt::LeftButton);
        QCOMPARE(w->input->text(), output);
        QCOMPARE(w->output->text(), input);
        QCOMPARE(w->doBox->currentText(), swappedMode);

        QTest::mouseClick(w->swapButton, Qt::LeftButton);
        QCOMPARE(w->input->text(), input);
        QCOMPARE(w->output->text(), output);
        QCOMPARE(w->doBox->currentText(), mode);
    }

    void browse_data() {
        // Object name of the button to press; the test also picks the field that has to change
        // from it.
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<bool>("choose");

        QTest::newRow("input chosen") << "inputButton"
                                      << "选择输入目录" << true;
        QTest::newRow("input cancelled") << "inputButton"
                                         << "选择输入目录" << false;
        QTest::newRow("output chosen") << "outputButton"
                                       << "选择输出目录" << true;
        QTest::newRow("output cancelled") << "outputButton"
                                          << "选择输出目录" << false;
    }

    void browse() {
        QFETCH(QString, button);
        QFETCH(QString, caption);
        QFETCH(bool, choose);
        create(QStringLiteral("/bin/vorl"));
        // Both fields get a known text, so that a chooser writing into the wrong one shows up in
        // the last check.
        QLineEdit* field = button == QStringLiteral("inputButton") ? w->input : w->output;
        QLineEdit* other = field == w->input ? w->output : w->input;
        field->setText(QStringLiteral("/before/"));
        other->setText(QStringLiteral("/other/"));
        // Created in the temporary directory before the chooser opens, since a directory chooser
        // accepts only one that exists.
        QVERIFY(QDir().mkdir(QStringLiteral("chosen")));
        const QString chosen = cwd->path(QStringLiteral("chosen"));

        // The starting mode and dirsOnly are the opposite of what is expected below, so a value
        // that was not taken from the chooser fails.
        struct Seen {
            QString title;
            QWidget* parent = nullptr;
            QFileDialog::FileMode mode = QFileDialog::AnyFile;
            bool dirsOnly = true;
        };
        // Stays empty if no chooser came up, and the check after the click then ends the test
        // before anything is read from it.
        std::optional<Seen> seen;
        whenChooserOpens([&](QFileDialog* chooser) {
            seen = Seen{chooser->windowTitle(), chooser->parentWidget(), chooser->fileMode(),
                        chooser->testOption(QFileDialog::ShowDirsOnly)};
            if (choose) {
                chooser->setDirectory(chosen);
                // accept is protected in QFileDialog but public in QDialog. The call is virtual,
                // so the chooser's own version still runs.
                static_cast<QDialog*>(chooser)->accept();
            } else {
                chooser->reject();
            }
        });
        QTest::mouseClick(w->window->findChild<QPushButton*>(button), Qt::LeftButton);

        QVERIFY(seen.has_value());
        QCOMPARE(seen->title, caption);
        QCOMPARE(seen->parent, nullptr);
        QCOMPARE(seen->mode, QFileDialog::Directory);
        // Files are listed along with directories, although just a directory can be chosen.
        QVERIFY(!seen->dirsOnly);
        // The chosen directory goes into the field with a slash added at its end. After a cancel
        // the earlier text has to stand.
        QCOMPARE(field->text(), choose ? chosen + "/" : QStringLiteral("/before/"));
        QCOMPARE(other->text(), QStringLiteral("/other/"));
    }

    // Never the working directory, which the launcher makes a hidden state directory.
    void chooserOpensAtTheFieldsDirectory_data() {
        QTest::addColumn<QString>("field");  // %1: the working directory
        QTest::addColumn<QString>("start");  // %1 as well; %h: the home directory

        QTest::newRow("empty") << ""
                               << "%h";
        QTest::newRow("a directory") << "%1/dir/"
                                     << "%1/dir";
        // Resolved against the working directory, so "dir" opens at the temporary directory's dir.
        QTest::newRow("a relative directory") << "dir"
                                              << "%1/dir";
        // A path that does not exist and, in the next row, one that names a file both fall back to
        // the home directory, as the empty field does.
        QTest::newRow("missing") << "%1/missing/"
                                 << "%h";
        QTest::newRow("a file") << "%1/file"
                                << "%h";
    }

    void chooserOpensAtTheFieldsDirectory() {
        QFETCH(QString, field);
        QFETCH(QString, start);
        QVERIFY(QDir().mkpath(QStringLiteral("home")));
        QVERIFY(QDir().mkpath(QStringLiteral("dir")));
        QVERIFY(writeAll(QStringLiteral("file"), "x"));
        const QByteArray home = qgetenv("HOME");
        // Gives the test a home directory of its own: QDir takes the home from HOME, and the real
        // one would differ between machines.
        qputenv("HOME", cwd->path(QStringLiteral("home")).toUtf8());
        create(QStringLiteral("/bin/vorl"));
        w->output->setText(field.replace(QStringLiteral("%1"), cwd->path()));
        QString opened;
        whenChooserOpens([&](QFileDialog* chooser) {
            // Only the starting place matters here, so it is noted and the chooser is rejected
            // without a choice.
            opened = chooser->directory().absolutePath();
            chooser->reject();
        });
        QTest::mouseClick(w->outputButton, Qt::LeftButton);
        // HOME belongs to the whole process, so it is put back before the comparison, which leaves
        // the function when it fails.
        qputenv("HOME", home);

        // Fills in the placeholders of the expected path at this point, since the temporary
        // directory's name is not known when the table is built.
        QCOMPARE(opened, start.replace(QStringLiteral("%1"), cwd->path())
                             .replace(QStringLiteral("%h"), cwd->path(QStringLiteral("home"))));
    }

  private:
    // Takes the place of an earlier window, if there is one. Whatever the window should read from
    // the working directory must be there before this call.
    void create(const QString& programPath, const QString& defaultPassword = QString()) {
        w.reset(
            new MainWindow(vorlui::createMainWindow(programPath.toStdString(), defaultPassword)));
    }

    static QStringList itemsOf(const QComboBox* box) {
        QStringList items;
        for (int i = 0; i < box->count(); ++i) items << box->itemText(i);
        return items;
    }

    // Declared before the window, so that destruction in reverse order would also let the window
    // go first.
    std::optional<TempCwd> cwd;
    OwnedWindow w;
};

QTEST_MAIN(WindowTest)
#include "window_test.moc"
