#pragma once

#include "packagecheck.h"

#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>

// Whether a downloaded package may be installed.
struct PackageVerdict
{
    bool signatureRefused = false;
    PackageCheck check; // the package's version against the one picked
    QString detail;     // for the debug channel and the log

    bool accepted() const { return !signatureRefused && check.ok(); }
};

// One run of the installer on a downloaded package: its signature is checked first, then the
// installer command runs with its error output merged into its output, /dev/null as its input
// and dpkg told to settle configuration files by itself (installerEnvironment). Output arrives as
// cleaned lines, in one batch per read; every raw line also goes to the debug output.
class InstallRun : public QObject
{
    Q_OBJECT
public:
    explicit InstallRun(QObject *parent = nullptr);
    ~InstallRun() override;

    // A package is installed only when its signature is good and it is the version picked
    // (and, unless internalMode, not older than the installed one, nor than what dpkg records
    // as installed under its name). A refused package is removed.
    static PackageVerdict checkPackage(const QString &packagePath, const QString &pickedVersion,
                                       const QString &installedVersion, bool internalMode);

    // Starts the installer for packagePath and waits until it has started; false when it could
    // not be started (finished() is then never emitted).
    bool start(const QString &packagePath);
    bool isFinished() const { return m_finished; }
    // The installer exited normally with status 0.
    bool succeeded() const;
    // "ended with status N" or "crashed or was killed", for the log.
    QString howItEnded() const;
    // Reads the complete lines that arrived (at the end also a last line without its line
    // break) and emits them as one batch.
    void readOutput(bool atEnd);
    QProcess *process() const { return m_process; }

Q_SIGNALS:
    void outputReady();
    void lines(const QStringList &cleaned);
    void finished();

private:
    QProcess *m_process = nullptr; // a child of this object, created when the installer starts
    bool m_finished = false;
};
