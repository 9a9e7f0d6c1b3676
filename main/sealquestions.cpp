/*
 * Puts the two questions before a seal to the user as blocking dialogs. Each function builds its
 * dialog on the stack and waits in exec(), so the caller gets the answer as a plain return value
 * and the dialog is gone by then.
 */
#include "main/sealquestions.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace vorlui {

namespace {

const QString TITLE = QStringLiteral("vorl antexium");

bool askSealWithoutPassword(QWidget* parent) {
    QMessageBox box(QMessageBox::Warning, TITLE,
                    QStringLiteral("The password is empty, so anyone can open it."),
                    QMessageBox::Yes | QMessageBox::No, parent);
    box.setInformativeText(QStringLiteral("Seal with an empty password?"));
    box.setDefaultButton(QMessageBox::No);
    // Escape or closing the box counts as No.
    box.setEscapeButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

std::optional<QString> askPasswordAgain(QWidget* parent) {
    QDialog dialog(parent);
    dialog.setWindowTitle(TITLE);
    // Allocated with the dialog as parent, which deletes it when the stack object goes out of
    // scope.
    auto* field = new QLineEdit(&dialog);
    field->setObjectName(QStringLiteral("passAgain"));
    field->setEchoMode(QLineEdit::Password);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(new QLabel(QStringLiteral("Type the password again:"), &dialog));
    layout->addWidget(field);
    layout->addWidget(buttons);
    // Cancel gives no value, while OK on an empty field gives an empty text, so the caller can
    // tell them apart.
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return field->text();
}

}  // namespace

SealQuestions dialogQuestions() {
    return {askSealWithoutPassword, askPasswordAgain};
}

}  // namespace vorlui
