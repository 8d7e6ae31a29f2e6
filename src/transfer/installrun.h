#pragma once

#include "packagecheck.h"

#include <QByteArray>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTimer>

// Whether a downloaded package may be installed.
struct PackageVerdict
{
    bool cancelled = false; // the check was cancelled before it came to a verdict
    bool signatureRefused = false;
    PackageCheck check; // the package's version against the one picked
    QString detail;     // for the debug channel and the log

    bool accepted() const { return !cancelled && !signatureRefused && check.ok(); }
};

// Whether a downloaded package may be installed, found while the event loop runs: its signature
// (debsig-verify as a process of its own), then the version binding on a worker thread. A
// package is installed only when its signature is good and it is the version picked (and,
// unless internalMode, not older than the installed one, nor than what dpkg records as
// installed under its name). Ends with exactly one
// finished(), emitted from the event loop; a refused or cancelled package is removed first.
class PackageCheckRun : public QObject
{
    Q_OBJECT
public:
    explicit PackageCheckRun(QObject *parent = nullptr);
    ~PackageCheckRun() override;

    void start(const QString &packagePath, const QString &pickedVersion,
               const QString &installedVersion, bool internalMode);
    // Kills the signature check, or leaves the version check's result unread, and removes the
    // package; finished() then reports a cancelled verdict. No-op when idle.
    void cancel();
    bool isRunning() const { return m_running; }

Q_SIGNALS:
    void finished(const PackageVerdict &verdict);

private:
    void onSignatureChecked();
    void startVersionCheck();
    void stopProcess();
    void end(const PackageVerdict &verdict);

    QString m_path;
    QString m_picked;
    QString m_installed;
    bool m_internal = false;
    bool m_running = false;
    QProcess *m_process = nullptr; // a child of this object while debsig-verify runs
    QTimer m_timeout;
    quint64 m_generation = 0; // a result of an earlier start() is never taken for this one's
};

// How a run of the installer ended.
struct InstallResult
{
    bool succeeded = false; // exited normally with status 0
    bool crashed = false;   // killed, or crashed
    int exitCode = 0;       // when it exited by itself
    // "ended with status N" or "crashed or was killed", for the log.
    QString howItEnded() const;
};

// One run of the installer on a package that PackageCheckRun accepted: the installer command runs
// with its error output merged into its output, /dev/null as its input and dpkg told to settle
// configuration files by itself (installerEnvironment). Output arrives as cleaned lines, in one
// batch per read; every raw line also goes to the debug output.
class InstallRun : public QObject
{
    Q_OBJECT
public:
    explicit InstallRun(QObject *parent = nullptr);
    ~InstallRun() override;

    // Starts the installer for packagePath and waits until it has started; false when it could
    // not be started (finished() is then never emitted). finished() reports how it ended, once
    // its output is all read.
    bool start(const QString &packagePath);
    bool isFinished() const { return m_finished; }
    bool isRunning() const { return m_process && m_process->state() != QProcess::NotRunning; }
    InstallResult result() const;
    // Reads the complete lines that arrived (at the end also a last line without its line
    // break) and emits them as one batch.
    void readOutput(bool atEnd);
    QProcess *process() const { return m_process; }

Q_SIGNALS:
    // Output arrived: a moment after the first of it, so that what follows meanwhile is read
    // with it.
    void outputReady();
    void lines(const QStringList &cleaned);
    void finished(const InstallResult &result);

private:
    QProcess *m_process = nullptr; // a child of this object, created when the installer starts
    QByteArray m_partial;          // output read, not yet split into lines
    QTimer m_gather;               // from the first output not read to outputReady()
    bool m_finished = false;
};
