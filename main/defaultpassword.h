// The password the field starts with: a setting of the installation.
#pragma once

#include <QString>

namespace vorlui {

// The value of the environment variable VORL_DEFAULT_PASSWORD; empty where it
// is unset.
QString defaultPassword();

}  // namespace vorlui
