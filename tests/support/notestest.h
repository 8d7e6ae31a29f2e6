#pragma once

// Shared pieces of the release-notes tests: a till's working directory with the legend icons,
// the notes browser as the window has it, and a wait for its filler.

#include "updater/notesbrowser.h"
#include "updater/notesdocument.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// A till's working directory holding the legend icons the notes refer to ("_new.png",
// "_bugfix.png", "_change.png"; "_note.png" is missing there, as on a till that lost it), made
// the current directory until leave().
class LegendWorkDir
{
public:
    bool enter()
    {
        if (!m_dir.isValid())
            return false;
        for (const char *kind : {"new", "bugfix", "change"}) {
            if (!QFile::copy(QStringLiteral(TORVEX_SOURCE_DIR "/src/updater/images/legend_%1.png")
                                 .arg(QLatin1String(kind)),
                             m_dir.filePath(QStringLiteral("_%1.png").arg(QLatin1String(kind)))))
                return false;
        }
        m_oldDir = QDir::currentPath();
        return QDir::setCurrent(m_dir.path());
    }
    void leave()
    {
        if (!m_oldDir.isEmpty())
            QDir::setCurrent(m_oldDir);
    }
    QString path() const { return m_dir.path(); }
    QString filePath(const QString &name) const { return m_dir.filePath(name); }

private:
    QTemporaryDir m_dir;
    QString m_oldDir;
};

// The notes browser as the window has it: the window's font at 12 points.
inline void setUpBrowser(NotesBrowser &browser, const QSize &size)
{
    QFont font = browser.font();
    font.setPointSize(12);
    browser.setFont(font);
    browser.resize(size);
    browser.show();
}

// Lets the filler build what the view asks for.
inline void settle(NotesBrowser &browser)
{
    ReleaseNotesFiller *filler = ReleaseNotesFiller::of(&browser);
    QVERIFY(filler);
    QCoreApplication::processEvents();
    QTRY_VERIFY_WITH_TIMEOUT(!filler->isBusy(), 10000);
    QCoreApplication::processEvents();
}
