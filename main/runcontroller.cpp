#include "main/runcontroller.h"

#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "main/runstate.h"
#include "main/runworker.h"
#include "main/settings.h"

namespace vorlui {

namespace {

constexpr int TICK_MS = 100;
const QString SEAL = QStringLiteral("加密");

// The passwords a seal takes without asking again: the one the field started
// with, and the last one typed twice.
struct KnownPasswords {
    QString started;
    QString confirmed;
};

// The nine controls a run keeps disabled, in the order they are switched.
void setControlsDisabled(const RunControls& c, bool disabled) {
    const std::array<QWidget*, 9> controls = {c.input,       c.output,       c.pass,
                                              c.inputButton, c.outputButton, c.split,
                                              c.doBox,       c.vorlButton,   c.swapButton};
    for (QWidget* control : controls) control->setDisabled(disabled);
}

// A total of 0 leaves the bar as it was, as does a value outside its range.
void showPercent(QProgressBar* bar, std::int64_t done, std::int64_t total) {
    if (total == 0) return;
    const std::int64_t percent = done * 100 / total;
    if (percent < bar->minimum() || percent > bar->maximum()) return;
    bar->setValue(static_cast<int>(percent));
}

// Non-modal, so that the window stays usable while it is open.
void showResultBox(const std::string& text, const std::string& summary) {
    auto* box = new QMessageBox();
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Closing the main window ends the program; an open box must not keep it.
    box->setAttribute(Qt::WA_QuitOnClose, false);
    // QMessageBox starts application modal; the window must stay usable.
    box->setWindowModality(Qt::NonModal);
    box->setWindowTitle(QStringLiteral("vorl antexium"));
    // The text names paths, which must show as they are, never as markup.
    box->setTextFormat(Qt::PlainText);
    box->setText(QString::fromStdString(text));
    // The summary holds figures and words only, no markup.
    box->setInformativeText(QString::fromStdString(summary).trimmed());
    box->show();
}

void tick(const RunControls& c, QTimer* t, const RunState& state) {
    const std::optional<RunEnd> end = state.result();
    if (!end) {
        showPercent(c.cur, state.p.jobdone.load(), state.p.jobtotal.load());
        showPercent(c.curf, state.p.filedone.load(), state.p.filetotal.load());
        return;
    }
    QObject::disconnect(t, &QTimer::timeout, nullptr, nullptr);
    t->stop();
    t->deleteLater();
    if (end->run.ok) {
        c.cur->setValue(100);
        c.curf->setValue(100);
    }
    showResultBox(end->run.text, end->summary);
    setControlsDisabled(c, false);
}

// An open asks for its password once: a wrong one is refused by the run.
bool sealPasswordAgreed(const RunControls& c, const SealQuestions& ask, KnownPasswords& known) {
    if (c.doBox->currentText() != SEAL) return true;
    const QString typed = c.pass->text();
    QWidget* parent = c.vorlButton->window();
    if (typed.isEmpty()) return ask.sealWithoutPassword(parent);
    if (typed == known.started || typed == known.confirmed) return true;
    const std::optional<QString> again = ask.passwordAgain(parent);
    if (!again) return false;
    if (*again != typed) {
        showResultBox("the passwords do not match: nothing was sealed", "");
        return false;
    }
    known.confirmed = typed;
    return true;
}

void startRun(const RunControls& c) {
    auto state = std::make_shared<RunState>();
    setControlsDisabled(c, true);
    gConfig = Config{c.input->text().toStdString(), c.output->text().toStdString(),
                     c.doBox->currentText().toStdString(), c.split->currentText().toStdString(),
                     c.pass->text().toStdString()};
    c.cur->setValue(0);
    c.curf->setValue(0);
    auto* t = new QTimer();
    // A widget as context: destroying the window drops the connection too.
    QObject::connect(t, &QTimer::timeout, c.vorlButton, [c, t, state] { tick(c, t, *state); });
    t->start(TICK_MS);
    try {
        std::thread(runWorker, std::make_unique<Config>(gConfig), state).detach();
    } catch (const std::system_error& e) {
        // No thread, no run: the next tick ends it with the reason.
        state->finish({{false, e.what(), {}, 0.0, ""}, ""});
    }
}

}  // namespace

void attachRunController(const RunControls& c, const QString& startPassword,
                         SealQuestions questions) {
    auto known = std::make_shared<KnownPasswords>(KnownPasswords{startPassword, QString()});
    QObject::connect(c.vorlButton, &QPushButton::clicked, c.vorlButton,
                     [c, known, ask = std::move(questions)] {
                         if (sealPasswordAgreed(c, ask, *known)) startRun(c);
                     });
}

}  // namespace vorlui
