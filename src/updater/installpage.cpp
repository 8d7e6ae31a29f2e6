#include "installpage.h"

#include "fetch/packagedownload.h"

#include <QAbstractAnimation>
#include <QCoreApplication>
#include <QEvent>
#include <QFont>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionProgressBar>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

#include <climits>

namespace {

const int flushIntervalMs = 1000;
const int busyFrameMs = 250;
// No output for this long: the installer waits on something, its last line is shown. Longer than
// the installer's output takes to be read (InstallRun gathers it for 200 ms), so that output that
// goes on does not read as pauses.
const int outputPauseMs = 350;
// A step without figures of its own (rebuild, check) says how long it has lasted, every second.
const int phaseTickMs = 1000;

// Sizes in MB of 10^6 bytes, as a line's speed is counted; the figures in the default locale,
// which start-up sets to the catalogue's.
QString megabytes(qint64 bytes)
{
    return QLocale().toString(double(bytes) / 1e6, 'f', 1) + QStringLiteral(" MB");
}

// A rate under 1 MB/s in kB/s, so that a slow line does not read as standing still.
QString rate(qint64 bytesPerSecond)
{
    const QLocale locale;
    if (bytesPerSecond < 1000 * 1000)
        return locale.toString(double(bytesPerSecond) / 1e3, 'f', 1) + QStringLiteral(" kB/s");
    return locale.toString(double(bytesPerSecond) / 1e6, 'f', 1) + QStringLiteral(" MB/s");
}

} // namespace

InstallPage::InstallPage(QLabel *label, QProgressBar *bar, QLabel *detail, QTextEdit *output,
                         QObject *parent)
    : QObject(parent), m_label(label), m_bar(bar), m_detail(detail), m_output(output)
{
    m_phaseTick.setInterval(phaseTickMs);
    connect(&m_phaseTick, &QTimer::timeout, this, &InstallPage::showPhaseTime);
    m_flushTimer.setSingleShot(true);
    m_flushTimer.setInterval(flushIntervalMs);
    connect(&m_flushTimer, &QTimer::timeout, this, &InstallPage::flushOutput);
    m_busyTick.setInterval(busyFrameMs);
    connect(&m_busyTick, &QTimer::timeout, this, &InstallPage::showBusyFrame);
    // The style's own animation of a busy bar ticks sixty times a second and asks for a frame
    // thirty times, for as long as the installer runs; a few frames a second tell the same.
    // They come from m_busyTick, the style's updates are taken and left unanswered.
    m_bar->installEventFilter(this);
    // The style measures the bar's figures ("100%") at every frame to leave them room; digits
    // and a percent sign look the same without a shaping pass, which is most of that cost.
    QFont figures;
    figures.setStyleStrategy(QFont::PreferNoShaping);
    m_bar->setFont(figures);
    // The view follows while it is at the end; a user who scrolls up stops it, one who scrolls
    // back down starts it again. The range grows when the new lines are laid out, which may be
    // after the insertion.
    QScrollBar *scroll = m_output->verticalScrollBar();
    connect(scroll, &QScrollBar::valueChanged, this,
            [this, scroll](int value) { m_following = value >= scroll->maximum(); });
    connect(scroll, &QScrollBar::rangeChanged, this, [this, scroll](int, int max) {
        if (m_following)
            scroll->setValue(max);
    });
}

bool InstallPage::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_bar && event->type() == QEvent::StyleAnimationUpdate) {
        // Taken, not refused: the style stops an animation whose update nobody accepts, and
        // the bar would stand still, drawn at the start of a new one each time.
        event->accept();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

void InstallPage::setBusy()
{
    m_bar->setRange(0, 0);
    if (m_busyTick.isActive())
        return;
    m_busyClock.start();
    m_busyTick.start();
}

void InstallPage::showBusyFrame()
{
    if (m_bar->minimum() != m_bar->maximum()) {
        m_busyTick.stop();
        if (!m_pending.isEmpty() && !m_flushTimer.isActive())
            m_flushTimer.start();
        return;
    }
    // The style draws the busy bar where its animation's time says. The animation is held
    // still (off the sixty-a-second animation timer) and moved on to our clock at each frame.
    const auto animations =
        m_bar->findChildren<QAbstractAnimation *>(QString(), Qt::FindDirectChildrenOnly);
    for (QAbstractAnimation *animation : animations) {
        if (animation->state() == QAbstractAnimation::Running)
            animation->pause();
        if (animation->state() == QAbstractAnimation::Paused)
            animation->setCurrentTime(int(m_busyClock.elapsed() % (1 << 30)));
    }
    // The gathered output joins this frame: one repaint and one flush to the screen for both.
    // Once a second while the installer goes on printing; as soon as it pauses, so that the line
    // it waits on is in view.
    if (!m_pending.isEmpty() && (++m_framesWaiting * busyFrameMs >= flushIntervalMs ||
                                 m_lastOutput.elapsed() >= outputPauseMs))
        flushOutput();
    // Only the moving part: the groove and the room for the figures stay as they are.
    QStyleOptionProgressBar option;
    option.initFrom(m_bar);
    option.minimum = option.maximum = 0;
    option.progress = m_bar->value();
    option.textVisible = m_bar->isTextVisible();
    option.text = m_bar->text();
    option.textAlignment = m_bar->alignment();
    if (m_bar->orientation() == Qt::Horizontal)
        option.state |= QStyle::State_Horizontal;
    m_bar->update(m_bar->style()->subElementRect(QStyle::SE_ProgressBarContents, &option, m_bar));
}

void InstallPage::follow(PackageDownload &download)
{
    connect(&download, &PackageDownload::progress, this, &InstallPage::showProgress);
    connect(&download, &PackageDownload::fetching, this, &InstallPage::showFetching);
    connect(&download, &PackageDownload::rebuilding, this, &InstallPage::showRebuilding);
    connect(&download, &PackageDownload::rebuildProgress, this, &InstallPage::showRebuildProgress);
    connect(&download, &PackageDownload::checking, this, &InstallPage::showChecking);
    connect(&download, &PackageDownload::resumingFrom, this, &InstallPage::showResumingFrom);
}

void InstallPage::showDownloading(const QString &version)
{
    m_version = version;
    showFetching(false);
}

void InstallPage::showFetching(bool delta)
{
    m_phaseTick.stop();
    m_label->setText(QCoreApplication::translate("TorvexUpgrade", "Download in corso"));
    m_what = QCoreApplication::translate("TorvexUpgrade", "Versione %1").arg(m_version);
    if (delta)
        m_what += QCoreApplication::translate("TorvexUpgrade", " (delta)");
    m_since.start();
    m_rateBase = 0;
    m_detail->setText(m_what);
    m_bar->reset();
}

void InstallPage::showResumingFrom(qint64 offset)
{
    // The rate counts what arrives from now on, the figures all of it.
    m_rateBase = offset;
    m_since.start();
}

void InstallPage::showRebuilding()
{
    m_label->setText(
        QCoreApplication::translate("TorvexUpgrade", "Ricostruzione del pacchetto in corso"));
    m_bar->reset();
    setBusy(); // until the rebuild reports how far it got
    startPhase();
}

void InstallPage::showRebuildProgress(qint64 done, qint64 total)
{
    if (!m_phaseTick.isActive() || total <= 0)
        return;
    while (total > INT_MAX) {
        total /= 1024;
        done /= 1024;
    }
    m_bar->setRange(0, int(total));
    m_bar->setValue(int(qBound(qint64(0), done, total)));
    m_phasePercent = int(qBound(qint64(0), done * 100 / total, qint64(100)));
    showPhaseTime();
}

void InstallPage::startPhase()
{
    m_phaseClock.start();
    m_phasePercent = -1;
    m_phaseTick.start();
    showPhaseTime();
}

void InstallPage::showPhaseTime()
{
    QString text = m_what;
    if (m_phasePercent >= 0)
        text += QStringLiteral(" - %1 %").arg(m_phasePercent);
    text += QStringLiteral(" - %1 s").arg(m_phaseClock.elapsed() / 1000);
    m_detail->setText(text);
}

void InstallPage::showProgress(qint64 received, qint64 total)
{
    QString detail = m_what + QStringLiteral(" - ") + megabytes(received);
    if (total > 0)
        detail += QCoreApplication::translate("TorvexUpgrade", " di ") + megabytes(total);
    const qint64 ms = m_since.isValid() ? m_since.elapsed() : 0;
    if (ms >= 500)
        detail += QStringLiteral(" - ") + rate(qMax<qint64>(0, received - m_rateBase) * 1000 / ms);
    m_detail->setText(detail);

    if (total <= 0) {
        setBusy();
        return;
    }
    // The bar counts in int; very large packages are shown in KiB.
    while (total > INT_MAX) {
        total /= 1024;
        received /= 1024;
    }
    m_bar->setRange(0, int(total));
    m_bar->setValue(int(qMin(received, total)));
}

void InstallPage::showChecking()
{
    m_label->setText(
        QCoreApplication::translate("TorvexUpgrade", "Verifica del pacchetto in corso"));
    m_bar->reset();
    setBusy();
    startPhase();
}

void InstallPage::showInstalling()
{
    m_phaseTick.stop();
    m_detail->clear();
    m_label->setText(QCoreApplication::translate("TorvexUpgrade", "Installazione in corso"));
    m_bar->reset();
    setBusy();
    m_bar->setValue(1);
}

void InstallPage::showResult(bool ok)
{
    m_phaseTick.stop();
    m_bar->reset();
    m_bar->setRange(0, 100);
    m_bar->setValue(100);
    m_label->setText(ok ? QCoreApplication::translate("TorvexUpgrade", "Installazione terminata")
                        : QCoreApplication::translate("TorvexUpgrade", "Installazione fallita"));
}

void InstallPage::resetProgress()
{
    m_phaseTick.stop();
    m_bar->reset();
    m_detail->clear();
}

void InstallPage::appendOutput(const QStringList &lines)
{
    if (m_pending.isEmpty())
        m_framesWaiting = 0;
    m_pending += lines;
    m_lastOutput.start();
    // While the bar is busy its frames bring the output along.
    if (!m_busyTick.isActive() && !m_flushTimer.isActive())
        m_flushTimer.start();
}

void InstallPage::flushOutput()
{
    m_flushTimer.stop();
    m_framesWaiting = 0;
    if (m_pending.isEmpty())
        return;
    QTextDocument *doc = m_output->document();
    QTextCursor cursor(doc);
    cursor.movePosition(QTextCursor::End);
    // The output is Latin text in the main: laid out without a shaping pass it looks the same,
    // and its layout, most of what a line costs, takes a fraction of the time. A script that
    // needs shaping still gets it.
    QTextCharFormat format;
    format.setFontStyleStrategy(QFont::PreferNoShaping);
    // One insertion: each line break starts a paragraph.
    QString text = m_pending.join(QLatin1Char('\n'));
    if (!doc->isEmpty())
        text.prepend(QLatin1Char('\n'));
    cursor.insertText(text, format);
    m_pending.clear();
}
