/*
 * Picks the first text of the password field; a set environment variable returns before the
 * settings object is built, so the file is not consulted.
 */
#include "main/defaultpassword.h"

#include <QSettings>

namespace vorlui {

QString defaultPassword(const QString& installSettingsFile) {
    constexpr const char* OVERRIDE = "VORL_DEFAULT_PASSWORD";
    if (qEnvironmentVariableIsSet(OVERRIDE)) return qEnvironmentVariable(OVERRIDE);
    const QSettings installed(installSettingsFile, QSettings::IniFormat);
    return installed.value(QStringLiteral("window/DefaultPassword")).toString();
}

}  // namespace vorlui
