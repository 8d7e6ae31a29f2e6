#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QStringList>
#include <QTimer>

class PackageDownload;
class QLabel;
class QProgressBar;
class QTextEdit;

// The download and installation page: its label, its progress bar, and the installer's output
// shown one paragraph per line as plain text (the output of other programs is never taken as
// markup). Output lines are gathered and put into the view
// once a second at most (sooner when the installer pauses), in one insertion laid out without a
// shaping pass, together with a frame of the busy bar; the view follows the newest line unless the
// user has scrolled up to read, as a terminal does. A busy bar moves at a few frames a second of
// its own.
class InstallPage : public QObject
{
    Q_OBJECT
public:
    // detail: beside the bar, what is being fetched, how much of it arrived and how fast.
    InstallPage(QLabel *label, QProgressBar *bar, QLabel *detail, QTextEdit *output,
                QObject *parent);

    // Shows what the download reports: its transfers, the rebuild, the check.
    void follow(PackageDownload &download);
    void showDownloading(const QString &version);
    // What is fetched from now on: the package of that version, or its delta (named so).
    void showFetching(bool delta);
    // A transfer goes on from offset bytes received before.
    void showResumingFrom(qint64 offset);
    // The package is rebuilt from the delta: the bar is busy, the detail counts the seconds.
    void showRebuilding();
    // How much of the package the rebuild has written: the bar and the detail show it.
    void showRebuildProgress(qint64 done, qint64 total);
    void showProgress(qint64 received, qint64 total);
    // The signature and version checks of the package: the bar is busy, the detail counts the
    // seconds.
    void showChecking();
    void showInstalling();
    void showResult(bool ok);
    void resetProgress();

    void appendOutput(const QStringList &lines);
    bool eventFilter(QObject *watched, QEvent *event) override;
    // Puts the gathered output into the view now.
    void flushOutput();

private:
    // The bar shows no figures, only that something goes on: a few frames a second.
    void setBusy();
    void showBusyFrame();
    void startPhase();
    void showPhaseTime();

    QLabel *m_label;
    QProgressBar *m_bar;
    QLabel *m_detail;
    QString m_version;
    QString m_what; // "Versione 3.13-1", "Versione 3.13-1 (delta)"
    QElapsedTimer m_since;
    qint64 m_rateBase = 0;
    QTimer m_busyTick;          // the busy bar's frames
    QElapsedTimer m_busyClock;  // the busy bar's animation time
    int m_framesWaiting = 0;    // frames since the oldest output line not shown yet
    QElapsedTimer m_lastOutput; // since output last arrived
    QElapsedTimer m_phaseClock; // since the rebuild or the check began
    QTimer m_phaseTick;
    int m_phasePercent = -1; // of the rebuild, -1 when it reported nothing yet
    QTextEdit *m_output;
    QStringList m_pending;
    QTimer m_flushTimer;
    bool m_following = true;
};
