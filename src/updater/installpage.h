#pragma once

#include <QObject>
#include <QStringList>
#include <QTimer>

class QLabel;
class QProgressBar;
class QTextEdit;

// The download and installation page: its label, its progress bar, and the installer's output
// shown one paragraph per line as plain text (the output of other programs is never taken as
// markup). Output lines are gathered and put into the view a few times a second at most, in
// one insertion; the view follows the newest line unless the user has scrolled up to read, as
// a terminal does.
class InstallPage : public QObject
{
    Q_OBJECT
public:
    InstallPage(QLabel *label, QProgressBar *bar, QTextEdit *output, QObject *parent);

    void showDownloading();
    void showProgress(qint64 received, qint64 total);
    void showInstalling();
    void showResult(bool ok);
    void resetProgress();

    void appendOutput(const QStringList &lines);
    // Puts the gathered output into the view now.
    void flushOutput();

private:
    QLabel *m_label;
    QProgressBar *m_bar;
    QTextEdit *m_output;
    QStringList m_pending;
    QTimer m_flushTimer;
    bool m_following = true;
};
