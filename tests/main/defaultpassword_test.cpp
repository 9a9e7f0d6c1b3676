/*
 * Checks where the default password comes from: the settings file, or an environment variable that
 * overrides it. Each row of the data table writes its own file in a fresh temporary directory and
 * sets the variable if the row has one, then compares the result. A last test reads the settings
 * file named by the build.
 */
#include "main/defaultpassword.h"

#include <QTemporaryDir>
#include <QtTest>

#include "tempcwd.h"

namespace {

const QByteArray OVERRIDE = "VORL_DEFAULT_PASSWORD";

}  // namespace

class DefaultPasswordTest : public QObject {
    Q_OBJECT

  private slots:
    // Runs after each row, so that a variable set by one does not override the file of the next.
    void cleanup() { qunsetenv(OVERRIDE); }

    void fromInstallationOrEnvironment_data() {
        QTest::addColumn<QByteArray>("file");         // null: no file
        QTest::addColumn<QByteArray>("environment");  // null: unset
        QTest::addColumn<QString>("password");

        const QByteArray shipped = "; comment\n[window]\nDefaultPassword=123456\n";
        QTest::newRow("shipped file") << shipped << QByteArray() << "123456";
        // The value must come back as text: read as a number, 000042 would become 42.
        QTest::newRow("leading zeros kept")
            << QByteArray("[window]\nDefaultPassword=000042\n") << QByteArray() << "000042";
        QTest::newRow("quoted text")
            << QByteArray("[window]\nDefaultPassword=\"a;b, c\"\n") << QByteArray() << "a;b, c";
        QTest::newRow("no file") << QByteArray() << QByteArray() << "";
        QTest::newRow("other group")
            << QByteArray("[general]\nDefaultPassword=1\n") << QByteArray() << "";
        QTest::newRow("environment wins") << shipped << QByteArray("987654") << "987654";
        // An empty QByteArray is not a null one, so the variable is set to nothing, and that still
        // beats the 123456 in the file.
        QTest::newRow("empty environment wins") << shipped << QByteArray("") << "";
        QTest::newRow("environment without file") << QByteArray() << QByteArray("pw") << "pw";
    }

    void fromInstallationOrEnvironment() {
        QFETCH(QByteArray, file);
        QFETCH(QByteArray, environment);
        const QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("vorl.conf"));
        // A null file leaves the path without a file, while the rows with contents must have been
        // written before the password is read.
        if (!file.isNull()) QVERIFY(writeAll(path, file));
        if (!environment.isNull()) qputenv(OVERRIDE, environment);

        QTEST(vorlui::defaultPassword(path), "password");
    }

    // The file the build writes for installing holds the configured value.
    void builtFileGivesTheConfiguredPassword() {
        QCOMPARE(vorlui::defaultPassword(QStringLiteral(VORL_BUILT_SETTINGS)),
                 QStringLiteral(VORL_CONFIGURED_PASSWORD));
    }
};

QTEST_MAIN(DefaultPasswordTest)
#include "defaultpassword_test.moc"
