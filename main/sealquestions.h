// What the window asks before a seal, so that no tree is sealed with a
// password the user did not mean.
#pragma once

#include <QString>
#include <functional>
#include <optional>

class QWidget;

namespace vorlui {

struct SealQuestions {
    // Whether to seal with an empty password anyway.
    std::function<bool(QWidget* parent)> sealWithoutPassword;
    // The password typed a second time; none when the user cancelled.
    std::function<std::optional<QString>(QWidget* parent)> passwordAgain;
};

// The window's own modal dialogs: the empty-password question answers no
// unless the user picks yes; the second password has a masked field of its
// own, objectName "passAgain".
SealQuestions dialogQuestions();

}  // namespace vorlui
