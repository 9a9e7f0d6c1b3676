// What GO asks before a run: a seal with an empty password, and a seal with a
// password typed into the field, must be confirmed; an open asks nothing.
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QtTest>
#include <functional>
#include <memory>
#include <optional>

#include "main/mainwindow.h"
#include "main/sealquestions.h"
#include "ownedwindow.h"
#include "tempcwd.h"

using vorlui::MainWindow;

namespace {

// The "typed back to the default" row below types this same text by hand, so a new value here
// needs the same change in that row.
const QString DEFAULT = QStringLiteral("123456");
const QString MISMATCH = QStringLiteral("the passwords do not match: nothing was sealed");

// Hands the next modal dialog to answer, which must close it; one that is
// still open after a few seconds is rejected, so no test can hang on it.
void whenModalOpens(std::function<void(QWidget*)> answer) {
    // Must be called before the press that opens the dialog: the dialog runs its own event loop
    // inside that press, and this timer is what gets the answer to run there. Timer and counter
    // live on the heap because they outlast this call.
    auto* poll = new QTimer();
    auto* waited = new int(0);
    QObject::connect(poll, &QTimer::timeout, [poll, waited, answer] {
        QWidget* modal = QApplication::activeModalWidget();
        // The count goes up only on ticks without a modal widget. 499 of them return here; the
        // 500th, after about five seconds at 10 ms each, goes on to stop the timer and then leaves
        // without calling answer.
        if (modal == nullptr && ++*waited < 500) return;
        // Stopped before answer runs, so that no tick can enter again while the answer handles
        // events. deleteLater is needed because the timer is still emitting the signal that runs
        // this lambda.
        poll->stop();
        poll->deleteLater();
        delete waited;
        if (modal == nullptr) return;
        answer(modal);
        // A dialog that the answer closed is hidden by now, and its result must stay as it is. One
        // that is still visible is rejected, which is how the "cancelled" row of the masked field
        // test gets its cancel.
        if (auto* dialog = qobject_cast<QDialog*>(modal);
            dialog != nullptr && dialog->isVisible()) {
            dialog->reject();
        }
    });
    poll->start(10);
}

}  // namespace

// QtTest runs init and cleanup around each data row, so a row starts with its own directory and no
// window. A slot ending in _data fills the table for the slot of the same name.
class SealQuestionsTest : public QObject {
    Q_OBJECT

  private slots:
    // The working directory has to change first, since the relative names below resolve against
    // it.
    void init() {
        cwd.emplace();
        QVERIFY(cwd->isValid());
        QVERIFY(QDir().mkdir(QStringLiteral("in")));
        QVERIFY(writeAll(QStringLiteral("in/a.txt"), "hello"));
    }
    void cleanup() {
        // Boxes left behind would be counted by the next row, which expects exactly 0 or 1 of
        // them.
        qDeleteAll(messageBoxes());
        w.reset();
        cwd.reset();
    }

    void asksBeforeASeal_data() {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("start");        // the installation's default password
        QTest::addColumn<QByteArray>("settings");  // null: no settings file
        QTest::addColumn<QString>("typed");        // null: the field as it started
        QTest::addColumn<bool>("sealEmpty");       // the answer to the empty-password question
        QTest::addColumn<QString>("again");        // the second password; null: cancelled
        QTest::addColumn<QString>("asked");        // "empty", "again" or ""
        QTest::addColumn<bool>("started");
        QTest::addColumn<bool>("mismatch");

        const QString seal = QStringLiteral("加密");
        const QString open = QStringLiteral("解密");
        // A null string, unlike the "" cells, which yield an empty one. The test tells them apart
        // with isNull(): null leaves the field alone or cancels the second question, while ""
        // clears the field.
        const QString keep;
        const QByteArray noFile;
        QTest::newRow("the installation's default")
            << seal << DEFAULT << noFile << keep << false << keep << "" << true << false;
        // The field starts with a password other than the default here, yet one that came from the
        // file counts as known and is not asked for again.
        QTest::newRow("a password from the settings file")
            << seal << DEFAULT << QByteArray(R"({"Pass":"from file"})") << keep << false << keep
            << "" << true << false;
        QTest::newRow("typed, then the same again")
            << seal << DEFAULT << noFile << "hunter2" << false << "hunter2"
            << "again" << true << false;
        // The second question was answered, with hunter3 against hunter2, so the refusal has to be
        // explained in a message. The cancelled row after it expects no message.
        QTest::newRow("typed, then another")
            << seal << DEFAULT << noFile << "hunter2" << false << "hunter3"
            << "again" << false << true;
        QTest::newRow("typed, then cancelled")
            << seal << DEFAULT << noFile << "hunter2" << false << keep << "again" << false << false;
        QTest::newRow("typed back to the default")
            << seal << DEFAULT << noFile << "123456" << false << keep << "" << true << false;
        QTest::newRow("emptied, then yes")
            << seal << DEFAULT << noFile << "" << true << keep << "empty" << true << false;
        QTest::newRow("emptied, then no")
            << seal << DEFAULT << noFile << "" << false << keep << "empty" << false << false;
        // Nothing is typed in this row: the field is empty because the default is, and the
        // question comes all the same.
        QTest::newRow("empty from the start")
            << seal << QString() << noFile << keep << false << keep << "empty" << false << false;
        QTest::newRow("open, typed")
            << open << DEFAULT << noFile << "hunter2" << false << keep << "" << true << false;
        QTest::newRow("open, emptied")
            << open << DEFAULT << noFile << "" << false << keep << "" << true << false;
    }

    void asksBeforeASeal() {
        QFETCH(QString, mode);
        QFETCH(QString, start);
        QFETCH(QByteArray, settings);
        QFETCH(QString, typed);
        QFETCH(bool, sealEmpty);
        QFETCH(QString, again);
        QFETCH(QString, asked);
        QFETCH(bool, started);
        QFETCH(bool, mismatch);
        // Written before create, because the window takes its starting password while it is being
        // created.
        if (!settings.isNull()) QVERIFY(writeAll(QStringLiteral(".vorlantexium.json"), settings));
        QStringList questions;
        // Both callbacks note their name and the parent they were given, then answer from the row.
        // They hold this function's locals by reference, so GO must not be pressed after it
        // returns.
        create(start, {[&](QWidget* parent) {
                           questions << QStringLiteral("empty");
                           parentSeen = parent;
                           return sealEmpty;
                       },
                       [&](QWidget* parent) {
                           questions << QStringLiteral("again");
                           parentSeen = parent;
                           return again.isNull() ? std::nullopt : std::optional<QString>(again);
                       }});
        if (!typed.isNull()) w->pass->setText(typed);
        w->doBox->setCurrentText(mode);

        QCOMPARE(pressGo(), started);
        // Two questions in one press would join to "empty,again" and fail, so this also checks
        // that at most one is asked.
        QCOMPARE(questions.join(QStringLiteral(",")), asked);
        if (!asked.isEmpty()) QCOMPARE(parentSeen, w->window);
        // A refused or cancelled seal must not write the settings file; without a run it exists
        // only if the row put it there.
        QCOMPARE(QFile::exists(QStringLiteral(".vorlantexium.json")),
                 started || !settings.isNull());
        const QList<QMessageBox*> boxes = messageBoxes();
        // Groups as (started || mismatch) ? 1 : 0. A finished run shows one box and a mismatch
        // shows one, while a cancelled question shows none.
        QCOMPARE(boxes.size(), started || mismatch ? 1 : 0);
        if (mismatch) {
            QCOMPARE(boxes[0]->text(), MISMATCH);
            QCOMPARE(boxes[0]->windowTitle(), QStringLiteral("vorl antexium"));
        }
        QVERIFY(w->vorlButton->isEnabled());
    }

    // Once typed twice, a password is known: the next seal with it goes ahead.
    void aConfirmedPasswordIsNotAskedForAgain() {
        // The count follows three presses: hunter2 is asked for and confirmed (1), a second seal
        // with it asks nothing (still 1), and hunter3 is asked for, gets hunter2 as the answer and
        // is refused (2).
        int asked = 0;
        create(DEFAULT, {[](QWidget*) { return false; },
                         [&](QWidget*) {
                             ++asked;
                             return std::optional<QString>(QStringLiteral("hunter2"));
                         }});
        w->pass->setText(QStringLiteral("hunter2"));
        QVERIFY(pressGo());
        qDeleteAll(messageBoxes());
        w->output->setText(cwd->path(QStringLiteral("out2")));
        QVERIFY(pressGo());
        QCOMPARE(asked, 1);
        qDeleteAll(messageBoxes());

        w->pass->setText(QStringLiteral("hunter3"));
        QVERIFY(!pressGo());
        QCOMPARE(asked, 2);
    }

    // The real question, answered with the keyboard: its default is no.
    void theEmptyPasswordQuestionDefaultsToNo_data() {
        QTest::addColumn<bool>("pickYes");
        QTest::newRow("Return takes the default") << false;
        QTest::newRow("yes picked") << true;
    }

    void theEmptyPasswordQuestionDefaultsToNo() {
        QFETCH(bool, pickYes);
        create(DEFAULT, vorlui::dialogQuestions());
        w->pass->clear();
        QString title, text;
        bool defaultIsNo = false;
        // The lambda only records what it sees, and the checks follow after the press: a failing
        // QVERIFY in here would return from the lambda and not from the test. If no box came,
        // title stays empty and its comparison fails.
        whenModalOpens([&](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            if (box == nullptr) return;
            title = box->windowTitle();
            text = box->text();
            defaultIsNo = box->defaultButton() == box->button(QMessageBox::No);
            if (pickYes) {
                box->button(QMessageBox::Yes)->click();
            } else {
                QTest::keyClick(box, Qt::Key_Return);
            }
        });

        QCOMPARE(pressGo(), pickYes);
        QCOMPARE(title, QStringLiteral("vorl antexium"));
        QVERIFY2(text.contains(QStringLiteral("anyone can open it")), qPrintable(text));
        QVERIFY(defaultIsNo);
    }

    // The real second field: masked, and what is typed there decides.
    void thePasswordIsTypedAgainIntoAMaskedField_data() {
        QTest::addColumn<QString>("again");
        QTest::addColumn<bool>("accept");
        QTest::addColumn<bool>("started");
        QTest::newRow("the same") << "hunter2" << true << true;
        QTest::newRow("another") << "hunter" << true << false;
        QTest::newRow("cancelled") << "hunter2" << false << false;
    }

    void thePasswordIsTypedAgainIntoAMaskedField() {
        QFETCH(QString, again);
        QFETCH(bool, accept);
        QFETCH(bool, started);
        create(DEFAULT, vorlui::dialogQuestions());
        w->pass->setText(QStringLiteral("hunter2"));
        bool masked = false;
        QString title;
        whenModalOpens([&](QWidget* modal) {
            auto* field = modal->findChild<QLineEdit*>(QStringLiteral("passAgain"));
            auto* dialog = qobject_cast<QDialog*>(modal);
            if (field == nullptr || dialog == nullptr) return;
            title = dialog->windowTitle();
            masked = field->echoMode() == QLineEdit::Password;
            QTest::keyClicks(field, again);
            // Without Return the dialog stays open with the right password in it, and
            // whenModalOpens rejects it. That row shows that typing alone confirms nothing.
            if (accept) QTest::keyClick(field, Qt::Key_Return);
        });

        QCOMPARE(pressGo(), started);
        QVERIFY(masked);
        QCOMPARE(title, QStringLiteral("vorl antexium"));
        const bool mismatch = accept && !started;
        QCOMPARE(messageBoxes().size(), started || mismatch ? 1 : 0);
        if (mismatch) QCOMPARE(messageBoxes()[0]->text(), MISMATCH);
    }

  private:
    // The two paths are set after creation, so they replace whatever the settings file gave. The
    // password field is left as it started, which the rows with a null "typed" rely on.
    void create(const QString& defaultPassword, vorlui::SealQuestions questions) {
        w.reset(new MainWindow(
            vorlui::createMainWindow("/bin/vorl", defaultPassword, std::move(questions))));
        w->input->setText(cwd->path(QStringLiteral("in")));
        w->output->setText(cwd->path(QStringLiteral("out")));
    }

    // Presses GO; true when a run started, after waiting for its end.
    bool pressGo() {
        // Questions are asked and answered inside the click, so the button's state right after it
        // tells whether a run began. A mismatch also adds a box, but leaves GO enabled and so
        // gives false. A run whose box does not come in time gives false as well.
        const int before = messageBoxes().size();
        QTest::mouseClick(w->vorlButton, Qt::LeftButton);
        // The start handler disables GO at once, until the run's box shows.
        if (w->vorlButton->isEnabled()) return false;
        return QTest::qWaitFor([&] { return messageBoxes().size() > before; }, RUN_TIMEOUT_MS);
    }

    std::optional<TempCwd> cwd;
    OwnedWindow w;
    // One test object serves all rows, so this keeps its value between them. It is compared only
    // in rows where a question has just set it.
    QWidget* parentSeen = nullptr;
};

QTEST_MAIN(SealQuestionsTest)
#include "sealquestions_test.moc"
