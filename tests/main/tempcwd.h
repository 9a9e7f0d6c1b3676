// A fresh temporary directory as the working directory, for as long as the
// object lives; the settings file and the log files land there.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

class TempCwd {
  public:
    TempCwd() : previous(QDir::currentPath()) { QDir::setCurrent(dir.path()); }
    ~TempCwd() { QDir::setCurrent(previous); }
    TempCwd(const TempCwd&) = delete;
    TempCwd& operator=(const TempCwd&) = delete;

    bool isValid() const { return dir.isValid(); }
    QString path(const QString& name = QString()) const {
        return name.isEmpty() ? dir.path() : dir.filePath(name);
    }

  private:
    QTemporaryDir dir{QStringLiteral("/tmp/vorl-window-XXXXXX")};
    QString previous;
};

inline QByteArray readAll(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

inline bool writeAll(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}
