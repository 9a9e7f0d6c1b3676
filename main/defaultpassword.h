// The password the field starts with: a setting of the installation, never a
// text built into the program.
#pragma once

#include <QString>

namespace vorlui {

// The environment variable VORL_DEFAULT_PASSWORD where it is set (empty
// included); otherwise "DefaultPassword" in the [window] group of the
// installation's settings file (INI); otherwise empty.
QString defaultPassword(const QString& installSettingsFile);

}  // namespace vorlui
