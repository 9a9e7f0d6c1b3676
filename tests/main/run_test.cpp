/*
 * Drives the real main window through whole runs of sealing and opening, and checks the message
 * boxes, progress bars, controls and files they leave. Each test gets a new temporary working
 * directory and window, fills in the fields, presses the button through runOnce and waits for one
 * more box to appear. Boxes outlive their runs, so a test that starts another run and reads the
 * first box again deletes the old ones before it. The swap button turns a finished seal into the
 * setup for opening it.
 */
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTimer>
#include <QtTest>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "alg/cipher.h"
#include "alg/outputlock.h"
#include "main/mainwindow.h"
#include "main/settings.h"
#include "ownedwindow.h"
#include "tempcwd.h"

using vorlui::MainWindow;

namespace {

// What sealing gives: each block of 1048576 bytes XORed with the keystream
// from its start.
QByteArray sealed(const QByteArray& plain, const std::string& password) {
    QByteArray out;
    constexpr int blockSize = static_cast<int>(alg::BLOCK_SIZE);
    // The last block may be shorter, since mid stops at the end of the data: 1048676 bytes are
    // encrypted as one block of 1048576 and one of 100. Empty input skips the loop and gives empty
    // output.
    for (int at = 0; at < plain.size(); at += blockSize) {
        const QByteArray block = plain.mid(at, blockSize);
        const std::vector<std::uint8_t> cipher =
            alg::encrypt(std::span(reinterpret_cast<const std::uint8_t*>(block.data()),
                                   static_cast<std::size_t>(block.size())),
                         password);
        out.append(reinterpret_cast<const char*>(cipher.data()), static_cast<int>(cipher.size()));
    }
    return out;
}

QByteArray randomBytes(int size) {
    QByteArray bytes(size, '\0');
    for (char& b : bytes) b = static_cast<char>(QRandomGenerator::global()->bounded(256));
    return bytes;
}

// Counts the runs that began, through the INFO logs in the working directory. As each test has its
// own directory, runs of earlier tests are not counted.
int countStartLines() {
    int starts = 0;
    for (const QString& name : QDir().entryList({QStringLiteral("vorl_INFO_*.log")})) {
        for (const QByteArray& line : readAll(name).split('\n')) {
            if (line.endsWith("] start")) ++starts;
        }
    }
    return starts;
}

}  // namespace

class RunTest : public QObject {
    Q_OBJECT

  private slots:
    // The working directory comes first, because the window's runs write their settings and logs
    // under relative names, and "in" has to exist before a test puts files there.
    void init() {
        cwd.emplace();
        QVERIFY(cwd->isValid());
        QVERIFY(QDir().mkdir(QStringLiteral("in")));
        // The seal questions are tested on their own: here every one agrees.
        const vorlui::SealQuestions agree{
            [](QWidget*) { return true; },
            [this](QWidget*) { return std::optional<QString>(w->pass->text()); }};
        // The second answer reads the password field when it is asked, not now: w is still empty
        // while the lambda is made, and tests change the password between runs.
        w.reset(new MainWindow(vorlui::createMainWindow("/bin/vorl", QString(), agree)));
        w->pass->setText(QString::fromStdString(PASSWORD));
    }
    void cleanup() {
        // Every test waits for its runs to end, so no worker is left.
        qDeleteAll(messageBoxes());
        // The window goes before the directory it works in. The boxes have no parent, so deleting
        // the window would not have removed them, which is why they are deleted separately above.
        w.reset();
        cwd.reset();
    }

    void runEndsWithItsResult_data() {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("file");  // made in in/ with 5 bytes; empty: none
        QTest::addColumn<bool>("settingsBlocked");
        QTest::addColumn<QString>("result");   // %1: the temporary directory
        QTest::addColumn<QString>("summary");  // %t: the time the run took
        QTest::addColumn<int>("bars");

        // Shared by the rows that seal nothing. A refused run shows this summary as well, under
        // its error text, but leaves the bars at 0, while a successful run with nothing to do
        // brings them to 100.
        const QString none = QStringLiteral("sealed 0 files, 0 B in %t");
        QTest::newRow("small tree") << "in/"
                                    << "out/"
                                    << "a.txt" << false << "ok"
                                    << "sealed 1 file, 5 B in %t" << 100;
        QTest::newRow("nothing to do") << "in/"
                                       << "out/"
                                       << "" << false << "ok" << none << 100;
        // A file that already carries the sealed suffix is not sealed a second time. The run still
        // succeeds and counts the file in the summary.
        QTest::newRow("sealed file passed over")
            << "in/"
            << "out/"
            << "a.txt.vorlantexium" << false << "ok"
            << "sealed 0 files, 0 B in %t; passed over 1: 1 sealed file" << 100;
        QTest::newRow("output inside input")
            << "in/"
            << "in/out/"
            << "a.txt" << false
            << "输入输出目录有重叠\nthe output directory %1/in/out lies inside the input "
               "directory %1/in"
            << none << 0;
        // The two fields differ by the trailing slash alone, so the directories have to be
        // compared by what they name and not as typed text.
        QTest::newRow("same directory")
            << "in"
            << "in/"
            << "a.txt" << false
            << "输入输出目录有重叠\nthe input directory %1/in and the output directory %1/in are "
               "the same directory"
            << none << 0;
        QTest::newRow("missing input")
            << "missing/"
            << "out/"
            << "" << false << "open %1/missing/: No such file or directory" << none << 0;
        // The name would show as bold text if the box read it as markup. It also puts angle
        // brackets into the settings file, which is compared for this row too.
        QTest::newRow("missing input named like markup")
            << "<b>gone</b>/"
            << "out/"
            << "" << false << "open %1/<b>gone</b>/: No such file or directory" << none << 0;
        // A directory takes the name of the settings file, so the file cannot be written. The run
        // must still end in "ok".
        QTest::newRow("settings file cannot be written") << "in/"
                                                         << "out/"
                                                         << "a.txt" << true << "ok"
                                                         << "sealed 1 file, 5 B in %t" << 100;
    }

    void runEndsWithItsResult() {
        QFETCH(QString, input);
        QFETCH(QString, output);
        QFETCH(QString, file);
        QFETCH(bool, settingsBlocked);
        QFETCH(QString, result);
        QFETCH(QString, summary);
        QFETCH(int, bars);
        if (!file.isEmpty()) QVERIFY(writeAll(QStringLiteral("in/") + file, "hello"));
        if (settingsBlocked) QVERIFY(QDir().mkdir(QStringLiteral(".vorlantexium.json")));
        w->input->setText(cwd->path(input));
        w->output->setText(cwd->path(output));

        QVERIFY(runOnce());

        const QList<QMessageBox*> boxes = messageBoxes();
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0]->windowTitle(), QStringLiteral("vorl antexium"));
        QCOMPARE(boxes[0]->text(), result.replace(QStringLiteral("%1"), cwd->path()));
        // Shown as it is: a path is never taken for markup.
        QCOMPARE(boxes[0]->textFormat(), Qt::PlainText);
        // Below the result, the summary vorl-cli prints: the time and its rate vary.
        const QString took = QStringLiteral("[0-9]+\\.[0-9] s( \\([0-9.]+ [kMG]?B/s\\))?");
        // Turns the summary into a pattern: the text around %t is escaped to match literally, and
        // the pieces are joined by the pattern for the time. "sealed 1 file, 5 B in %t" then
        // accepts "sealed 1 file, 5 B in 0.1 s (50 B/s)" or the same without the rate.
        QStringList pieces = summary.split(QStringLiteral("%t"));
        for (QString& piece : pieces) piece = QRegularExpression::escape(piece);
        const QRegularExpression pattern(QRegularExpression::anchoredPattern(pieces.join(took)));
        QVERIFY2(pattern.match(boxes[0]->informativeText()).hasMatch(),
                 qPrintable(boxes[0]->informativeText()));
        QCOMPARE(w->cur->value(), bars);
        QCOMPARE(w->curf->value(), bars);
        verifyControlsEnabled(true);
        // In that row a directory stands under the settings name, so there are no contents to
        // compare.
        if (settingsBlocked) return;
        // Written by hand, not with R"(...)": moc misreads such raw strings.
        const QByteArray inputText =
            cwd->path(input).toUtf8().replace("<", "\\u003c").replace(">", "\\u003e");
        // The expected text has an empty Pass although the password field was filled in, so the
        // password must not reach the disk. The comparison is exact, including the order of the
        // keys, and it also covers refused runs, whose fields are saved all the same.
        const QByteArray settings = "{\"Input\":\"" + inputText + "\",\"Output\":\"" +
                                    cwd->path(output).toUtf8() +
                                    "\",\"Do\":\"加密\",\"Split\":\"1G\",\"Pass\":\"\"}";
        QCOMPARE(readAll(QStringLiteral(".vorlantexium.json")), settings);
    }

    // The fields as the user types them: empty ones are refused, relative ones
    // stand for their paths in the working directory.
    void fieldsAsTyped_data() {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("result");
        QTest::newRow("empty input") << ""
                                     << "out"
                                     << "input directory is empty";
        QTest::newRow("empty output") << "in"
                                      << ""
                                      << "output directory is empty";
        // This row runs to the end, which shows that relative names are accepted both with and
        // without a leading "./".
        QTest::newRow("relative names") << "./in"
                                        << "sealed-in"
                                        << "ok";
    }

    void fieldsAsTyped() {
        QFETCH(QString, input);
        QFETCH(QString, output);
        QFETCH(QString, result);
        QVERIFY(writeAll(QStringLiteral("in/a.txt"), "hello"));
        w->input->setText(input);
        w->output->setText(output);

        QVERIFY(runOnce());

        QCOMPARE(messageBoxes()[0]->text(), result);
        // The sealed file must exist in the row that ends in "ok" and be absent in the refused
        // ones.
        QCOMPARE(QFile::exists(QStringLiteral("sealed-in/a.txt.vorlantexium")), result == "ok");
        // The row with an empty input names "out" as its output, and a refusal must not create
        // that directory.
        QVERIFY(!QFile::exists(QStringLiteral("out")));
    }

    void outputInUseIsShownAndNothingWritten() {
        QVERIFY(writeAll(QStringLiteral("in/a.txt"), "hello"));
        QVERIFY(QDir().mkdir(QStringLiteral("out")));
        // The lock lives until the function returns, so it is held for the whole of the run
        // started below.
        const alg::OutputLock held(cwd->path(QStringLiteral("out")).toStdString());
        w->input->setText(QStringLiteral("in"));
        w->output->setText(QStringLiteral("out"));

        QVERIFY(runOnce());

        QCOMPARE(messageBoxes()[0]->text(),
                 QStringLiteral("another run is using the output directory ") +
                     cwd->path(QStringLiteral("out")) +
                     QStringLiteral("; wait for it to end or choose another output directory"));
        QVERIFY(!QFile::exists(QStringLiteral("out/a.txt.vorlantexium")));
        // Neither the sealed file nor this one may appear, so the refusal has to come before the
        // first write to the output directory.
        QVERIFY(!QFile::exists(QStringLiteral("out/vorlantexiumDONE")));
    }

    void sealsAndOpensBack() {
        const QByteArray small = "hello";
        // One block and 100 bytes more, so that the comparison with sealed() also covers the start
        // of a second, short block.
        const QByteArray large = randomBytes(static_cast<int>(alg::BLOCK_SIZE) + 100);
        QVERIFY(QDir().mkdir(QStringLiteral("in/sub")));
        QVERIFY(writeAll(QStringLiteral("in/a.txt"), small));
        QVERIFY(writeAll(QStringLiteral("in/sub/b.bin"), large));
        QVERIFY(writeAll(QStringLiteral("in/empty"), QByteArray()));
        w->input->setText(cwd->path(QStringLiteral("in/")));
        w->output->setText(cwd->path(QStringLiteral("out/")));
        // Differs from the 1G that an untouched window saves, so the check of gConfig below shows
        // that the choice was passed on.
        w->split->setCurrentText(QStringLiteral("4G"));

        QVERIFY(runOnce());
        QCOMPARE(messageBoxes()[0]->text(), QStringLiteral("ok"));
        QCOMPARE(vorlui::gConfig.Pass, PASSWORD);
        QCOMPARE(vorlui::gConfig.Split, std::string("4G"));
        QCOMPARE(readAll(QStringLiteral("out/a.txt.vorlantexium")), sealed(small, PASSWORD));
        QCOMPARE(readAll(QStringLiteral("out/sub/b.bin.vorlantexium")), sealed(large, PASSWORD));
        // An empty plain file still gets a sealed file, of zero bytes. Its existence is checked
        // apart from its contents, so that a missing file cannot pass for an empty one.
        QVERIFY(QFile::exists(QStringLiteral("out/empty.vorlantexium")));
        QCOMPARE(readAll(QStringLiteral("out/empty.vorlantexium")), QByteArray());
        qDeleteAll(messageBoxes());

        // Besides changing the action, the swap must put the sealed tree into the input field: the
        // test sets only a new output before it runs again.
        QTest::mouseClick(w->swapButton, Qt::LeftButton);
        QCOMPARE(w->doBox->currentText(), QStringLiteral("解密"));
        w->output->setText(cwd->path(QStringLiteral("back/")));
        QVERIFY(runOnce());
        QCOMPARE(messageBoxes()[0]->text(), QStringLiteral("ok"));
        QCOMPARE(readAll(QStringLiteral("back/a.txt")), small);
        QCOMPARE(readAll(QStringLiteral("back/sub/b.bin")), large);
        QVERIFY(QFile::exists(QStringLiteral("back/empty")));
    }

    void checkFileRefusalsShowTheirText() {
        QVERIFY(writeAll(QStringLiteral("in/a.txt"), "hello"));
        w->input->setText(cwd->path(QStringLiteral("in/")));
        w->output->setText(cwd->path(QStringLiteral("out/")));
        QVERIFY(runOnce());
        QCOMPARE(messageBoxes()[0]->text(), QStringLiteral("ok"));
        qDeleteAll(messageBoxes());
        const QByteArray sealedBytes = readAll(QStringLiteral("out/a.txt.vorlantexium"));

        // The first run left a tree sealed with PASSWORD. Sealing into it again with a different
        // password must be refused, with the bar still at 0.
        w->pass->setText(QStringLiteral("another"));
        QVERIFY(runOnce());
        QCOMPARE(
            messageBoxes()[0]->text(),
            cwd->path(QStringLiteral("out")) + QStringLiteral(" was sealed with another password"));
        QCOMPARE(w->cur->value(), 0);
        qDeleteAll(messageBoxes());

        // The right password is back, so that the part size is the one thing that differs from the
        // first run, which used 1G.
        w->pass->setText(QString::fromStdString(PASSWORD));
        w->split->setCurrentText(QStringLiteral("10G"));
        QVERIFY(runOnce());
        QCOMPARE(messageBoxes()[0]->text(),
                 cwd->path(QStringLiteral("out")) +
                     QStringLiteral(" was sealed with part size 1G: run with --split 1G"));
        qDeleteAll(messageBoxes());
        // Two refused runs later, the sealed file must still hold the same bytes as after the
        // first.
        QCOMPARE(readAll(QStringLiteral("out/a.txt.vorlantexium")), sealedBytes);

        QTest::mouseClick(w->swapButton, Qt::LeftButton);
        w->output->setText(cwd->path(QStringLiteral("back/")));
        // The same wrong password gives a shorter message when opening than when sealing, and the
        // output directory must not even be created.
        w->pass->setText(QStringLiteral("another"));
        QVERIFY(runOnce());
        QCOMPARE(messageBoxes()[0]->text(), QStringLiteral("wrong password"));
        QVERIFY(!QFile::exists(QStringLiteral("back")));
        verifyControlsEnabled(true);
    }

    // A byte of a sealed set changed on the medium: the open ends with a box
    // that names the set and the block, and no plain file of it is written.
    void damageIsShownWithItsSetAndBlock_data() {
        QTest::addColumn<int>("offset");  // of the byte flipped in the sealed file
        QTest::addColumn<int>("block");
        // Blocks are numbered from 1, as offset / blockSize + 1. Offset 1048576 + 12345 = 1060921
        // lies in block 2. The file has 2 * blockSize + 100 bytes, so 2 * blockSize + 99 is its
        // last byte, in block 3.
        constexpr int blockSize = static_cast<int>(alg::BLOCK_SIZE);
        QTest::newRow("first byte of the first block") << 0 << 1;
        QTest::newRow("inside the middle block") << blockSize + 12345 << 2;
        QTest::newRow("last byte of the last, short block") << 2 * blockSize + 99 << 3;
    }

    void damageIsShownWithItsSetAndBlock() {
        QFETCH(int, offset);
        QFETCH(int, block);
        QVERIFY(writeAll(QStringLiteral("in/a.txt"), "hello"));
        QVERIFY(writeAll(QStringLiteral("in/big"),
                         randomBytes(2 * static_cast<int>(alg::BLOCK_SIZE) + 100)));
        w->input->setText(cwd->path(QStringLiteral("in/")));
        w->output->setText(cwd->path(QStringLiteral("out/")));
        QVERIFY(runOnce());
        QCOMPARE(messageBoxes()[0]->text(), QStringLiteral("ok"));
        qDeleteAll(messageBoxes());

        QFile set(QStringLiteral("out/big.vorlantexium"));
        QVERIFY(set.open(QIODevice::ReadWrite));
        QVERIFY(set.seek(offset));
        char byte = 0;
        QVERIFY(set.getChar(&byte));
        // Reading the byte moved the position past it, so the file is set back to write over the
        // same byte.
        QVERIFY(set.seek(offset));
        // Flipping one bit makes sure the byte changes whatever its value, which writing a fixed
        // byte would not do on random data.
        QVERIFY(set.putChar(static_cast<char>(byte ^ 0x01)));
        set.close();

        QTest::mouseClick(w->swapButton, Qt::LeftButton);
        w->output->setText(cwd->path(QStringLiteral("back/")));
        QVERIFY(runOnce());
        QCOMPARE(messageBoxes()[0]->text(), cwd->path(QStringLiteral("out/big.vorlantexium")) +
                                                QStringLiteral(": block %1 is damaged").arg(block));
        // The box names one block, yet the whole plain file must be missing, including any blocks
        // that were intact.
        QVERIFY(!QFile::exists(QStringLiteral("back/big")));
        verifyControlsEnabled(true);
    }

    // An open of a tree that a seal is writing into ends with a box that says so.
    void openOfATreeBeingSealedIsRefused() {
        QVERIFY(writeAll(QStringLiteral("in/a.txt"), "hello"));
        w->input->setText(cwd->path(QStringLiteral("in/")));
        w->output->setText(cwd->path(QStringLiteral("out/")));
        QVERIFY(runOnce());
        qDeleteAll(messageBoxes());
        const std::string out = cwd->path(QStringLiteral("out")).toStdString();
        alg::OutputLock sealing(out);
        // Taking the lock stands in for the seal's claim on the directory, and this call adds the
        // part that concerns readers. Both last until the function returns, so they cover the run
        // below.
        sealing.keepReadersOut(out);

        QTest::mouseClick(w->swapButton, Qt::LeftButton);
        w->output->setText(cwd->path(QStringLiteral("back/")));
        QVERIFY(runOnce());
        QCOMPARE(messageBoxes()[0]->text(),
                 QStringLiteral("a seal is writing into ") + cwd->path(QStringLiteral("out")) +
                     QStringLiteral("; wait for it to end before reading it"));
        QVERIFY(!QFile::exists(QStringLiteral("back")));
    }

    void goLocksTheControlsAndRunsOnce() {
        QVERIFY(writeAll(QStringLiteral("in/a.txt"), "hello"));
        w->input->setText(cwd->path(QStringLiteral("in/")));
        w->output->setText(cwd->path(QStringLiteral("out/")));
        // The bars start away from 0, so that the checks after the click can tell a reset from
        // bars that never moved.
        w->cur->setValue(50);
        w->curf->setValue(70);

        QTest::mouseClick(w->vorlButton, Qt::LeftButton);
        verifyControlsEnabled(false);
        QCOMPARE(w->cur->value(), 0);
        QCOMPARE(w->curf->value(), 0);
        // The button is disabled by now, so this click must not start a second run.
        QTest::mouseClick(w->vorlButton, Qt::LeftButton);

        QTRY_VERIFY_WITH_TIMEOUT(!messageBoxes().isEmpty(), RUN_TIMEOUT_MS);
        // Gives a second run, had one started, time to show its box. The start lines in the log
        // are counted too, so that such a run is noticed even without a box.
        QTest::qWait(500);
        QCOMPARE(messageBoxes().size(), 1);
        QCOMPARE(countStartLines(), 1);
        verifyControlsEnabled(true);
    }

    void secondRunWhileFirstBoxIsOpen() {
        QVERIFY(writeAll(QStringLiteral("in/a.txt"), "hello"));
        w->input->setText(cwd->path(QStringLiteral("in/")));
        w->output->setText(cwd->path(QStringLiteral("out/")));
        QVERIFY(runOnce());

        // The first box is left open on purpose: it must not keep the window from taking another
        // run. The new output directory keeps the two results apart.
        w->output->setText(cwd->path(QStringLiteral("out2/")));
        QTest::mouseClick(w->vorlButton, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(messageBoxes().size(), 2, RUN_TIMEOUT_MS);
        for (const QMessageBox* box : messageBoxes()) QCOMPARE(box->text(), QStringLiteral("ok"));
        QCOMPARE(readAll(QStringLiteral("out2/a.txt.vorlantexium")), sealed("hello", PASSWORD));
    }

    void boxIsNonModalAndReleasedOnClose() {
        w->input->setText(cwd->path(QStringLiteral("in/")));
        w->output->setText(cwd->path(QStringLiteral("out/")));
        QVERIFY(runOnce());
        // A QPointer turns null when its object is deleted, so the test can watch the box go. A
        // plain pointer would be left dangling.
        QPointer<QMessageBox> box = messageBoxes()[0];
        QCOMPARE(box->parent(), nullptr);
        QCOMPARE(box->windowModality(), Qt::NonModal);
        QCOMPARE(QApplication::activeModalWidget(), nullptr);
        QCOMPARE(box->buttons().size(), 1);

        box->buttons()[0]->click();
        // The deletion may wait for the event loop, so the check is repeated until it holds or
        // times out.
        QTRY_VERIFY(box.isNull());
    }

    void closingTheWindowEndsTheEventLoopWhileABoxIsOpen() {
        w->input->setText(cwd->path(QStringLiteral("in/")));
        w->output->setText(cwd->path(QStringLiteral("out/")));
        QVERIFY(runOnce());
        QVERIFY(messageBoxes()[0]->isVisible());

        bool loopEndedByItself = true;
        // A timer of 0 fires once the event loop is running, so the window closes inside exec()
        // and the close itself has to end the loop.
        QTimer::singleShot(0, w->window, [this] { w->window->close(); });
        // Stops a loop that the open box would keep running.
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, [&] {
            loopEndedByItself = false;
            QApplication::quit();
        });
        // Both the guard and the flag it sets are locals. The guard is destroyed on return, so it
        // cannot fire later into another test.
        guard.start(RUN_TIMEOUT_MS);
        QApplication::exec();
        QVERIFY(loopEndedByItself);
    }

  private:
    // Presses GO and waits for the run's message box.
    bool runOnce() {
        // Waits for one box more than before the click, so a run can be awaited while older boxes
        // are open. On a timeout it returns false, which fails the caller's QVERIFY.
        const int before = messageBoxes().size();
        QTest::mouseClick(w->vorlButton, Qt::LeftButton);
        return QTest::qWaitFor([&] { return messageBoxes().size() > before; }, RUN_TIMEOUT_MS);
    }

    void verifyControlsEnabled(bool enabled) {
        const std::array<QWidget*, 9> controls = {w->input,       w->output,       w->pass,
                                                  w->inputButton, w->outputButton, w->split,
                                                  w->doBox,       w->vorlButton,   w->swapButton};
        for (QWidget* control : controls) {
            // A failed check returns from this helper alone: the test is marked as failed, but its
            // caller goes on with the next line. The object name in the message tells which
            // control was wrong.
            QVERIFY2(control->isEnabled() == enabled, qPrintable(control->objectName()));
        }
    }

    // Mixes ASCII with characters of three bytes each in UTF-8, so the password has to survive the
    // way from std::string to QString and back unchanged.
    inline static const std::string PASSWORD = "pw密码";
    // Declared before the window so that, should cleanup not have run, the window is still
    // destroyed first.
    std::optional<TempCwd> cwd;
    OwnedWindow w;
};

QTEST_MAIN(RunTest)
#include "run_test.moc"
