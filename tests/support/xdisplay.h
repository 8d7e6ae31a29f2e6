#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QThread>

// An X server of its own and a window manager that gives the updater its full screen, as on
// a till.
class XDisplay
{
public:
    ~XDisplay()
    {
        for (QProcess *p : {&m_wm, &m_server}) {
            p->kill();
            p->waitForFinished(3000);
        }
    }

    // screen: WIDTHxHEIGHTxDEPTH, the size of the till's screen.
    bool start(const QString &screen = QStringLiteral("1280x800x24"))
    {
        // Xvfb picks a free display and writes its number on the descriptor given.
        m_server.start(QStringLiteral("Xvfb"),
                       {QStringLiteral("-displayfd"), QStringLiteral("1"),
                        QStringLiteral("-screen"), QStringLiteral("0"), screen,
                        QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        if (!m_server.waitForStarted(5000))
            return false;
        QElapsedTimer clock;
        clock.start();
        while (!m_server.canReadLine() && clock.elapsed() < 10000)
            m_server.waitForReadyRead(100);
        const QByteArray number = m_server.readLine().trimmed();
        if (number.isEmpty())
            return false;
        m_name = QStringLiteral(":") + QString::fromLatin1(number);
        m_wm.setProcessEnvironment(environment());
        m_wm.setStandardOutputFile(QProcess::nullDevice());
        m_wm.setStandardErrorFile(QProcess::nullDevice());
        m_wm.start(QStringLiteral("matchbox-window-manager"),
                   {QStringLiteral("-use_titlebar"), QStringLiteral("no")});
        if (!m_wm.waitForStarted(5000))
            return false;
        QThread::msleep(500);
        return true;
    }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), m_name);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        return env;
    }

    QByteArray xdotool(const QStringList &args) const
    {
        QProcess p;
        p.setProcessEnvironment(environment());
        p.start(QStringLiteral("xdotool"), args);
        p.waitForFinished(10000);
        return p.readAllStandardOutput();
    }

    // The first visible window whose title matches, waited for while program runs.
    QByteArray waitWindow(const QString &title, int ms, const QProcess &program) const
    {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < ms && program.state() == QProcess::Running) {
            const QByteArray found =
                xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                         QStringLiteral("--name"), title})
                    .split('\n')
                    .value(0)
                    .trimmed();
            if (!found.isEmpty())
                return found;
            QThread::msleep(200);
        }
        return {};
    }

    // The modal box has the keyboard focus: Return presses its one button.
    void pressReturn(const QByteArray &window) const
    {
        xdotool({QStringLiteral("windowactivate"), QString::fromLatin1(window)});
        QThread::msleep(200);
        xdotool({QStringLiteral("key"), QStringLiteral("Return")});
    }

    // A click at x from the left (from the right when negative), y from the bottom.
    void click(const QByteArray &window, int x, int yFromBottom) const
    {
        int width = 0;
        int height = 0;
        const QByteArray geometry =
            xdotool({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"),
                     QString::fromLatin1(window)});
        for (const QByteArray &line : geometry.split('\n')) {
            if (line.startsWith("WIDTH="))
                width = line.mid(6).toInt();
            else if (line.startsWith("HEIGHT="))
                height = line.mid(7).toInt();
        }
        xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"),
                 QString::fromLatin1(window), QString::number(x < 0 ? width + x : x),
                 QString::number(height - yFromBottom), QStringLiteral("click"),
                 QStringLiteral("1")});
    }

private:
    QProcess m_server;
    QProcess m_wm;
    QString m_name;
};
