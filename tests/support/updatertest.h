#pragma once

// Shared pieces of the updater window tests: the window's widgets by their names, a watcher that
// answers modal boxes (and fails the test when one is left open), a till's working
// directory, and the pages the local update server hands out.

#include "common/fixedpaths.h"
#include "common/installsettings.h"
#include "input/myuserinput.h"
#include "support/serverpaths.h"
#include "updater/core/accesscode.h"
#include "updater/notesbrowser.h"
#include "updater/torvexupgrade.h"
#include "updater/versionboxitem.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGroupBox>
#include <QHash>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>
#include <QTimer>

#include <functional>

// The window's widgets, found by their object names as any tool that drives the window would.
class UpdaterForm
{
public:
    explicit UpdaterForm(const QWidget &window) : m_window(window) {}

private:
    template <class T> T *child(const char *name) const
    {
        T *w = m_window.findChild<T *>(QLatin1String(name));
        if (!w)
            qFatal("the window has no %s named %s", T::staticMetaObject.className(), name);
        return w;
    }
    const QWidget &m_window;

public:
    QStackedWidget *widgetStack = child<QStackedWidget>("widgetStack");
    QWidget *statusPage = child<QWidget>("statusPage");
    QLabel *statusLabel = child<QLabel>("statusLabel");
    QPushButton *preliminaryButton = child<QPushButton>("preliminaryButton");
    QLabel *VersionLabel = child<QLabel>("VersionLabel");
    QGroupBox *groupBox4 = child<QGroupBox>("groupBox4");
    QLabel *textLabel1_2 = child<QLabel>("textLabel1_2");
    QLabel *pixmapLabel1_2 = child<QLabel>("pixmapLabel1_2");
    QLabel *textLabel2_2 = child<QLabel>("textLabel2_2");
    QLabel *pixmapLabel2_2 = child<QLabel>("pixmapLabel2_2");
    QLabel *textLabel3_2 = child<QLabel>("textLabel3_2");
    QLabel *pixmapLabel3_2 = child<QLabel>("pixmapLabel3_2");
    QLabel *textLabel4_2 = child<QLabel>("textLabel4_2");
    QLabel *pixmapLabel4_2 = child<QLabel>("pixmapLabel4_2");
    QLabel *textLabel5_2 = child<QLabel>("textLabel5_2");
    NotesBrowser *detailBrowser = child<NotesBrowser>("detailBrowser");
    QGroupBox *versionGroupBox = child<QGroupBox>("versionGroupBox");
    QListWidget *VersionList = child<QListWidget>("VersionList");
    QWidget *installPage = child<QWidget>("installPage");
    QLabel *installLabel = child<QLabel>("installLabel");
    QProgressBar *installProgBar = child<QProgressBar>("installProgBar");
    NotesBrowser *installBrowser = child<NotesBrowser>("installBrowser");
    QPushButton *installBtn = child<QPushButton>("installBtn");
    QPushButton *exitButton = child<QPushButton>("exitButton");
    QProgressBar *checkBusyBar = child<QProgressBar>("checkBusyBar");
    QLabel *downloadDetailLabel = child<QLabel>("downloadDetailLabel");
};

inline UpdaterForm form(const QWidget &window)
{
    return UpdaterForm(window);
}

// The window's private slots, called through the meta-object system as a connection would.
inline void callGotPackage(TorvexUpgrade &w, const QString &v, const QString &date,
                           const QString &url)
{
    QVERIFY(QMetaObject::invokeMethod(&w, "got_package", Q_ARG(QString, v), Q_ARG(QString, date),
                                      Q_ARG(QString, url)));
}
inline void callUpdateSelected(TorvexUpgrade &w, QListWidgetItem *item)
{
    QVERIFY(QMetaObject::invokeMethod(&w, "update_selected", Q_ARG(QListWidgetItem *, item)));
}
inline void callRetrieveUpdateList(TorvexUpgrade &w)
{
    QVERIFY(QMetaObject::invokeMethod(&w, "retrieve_update_list"));
}
inline void callUpdateInfo(TorvexUpgrade &w, const QString &from, const QString &to)
{
    QVERIFY(QMetaObject::invokeMethod(&w, "updateInfo", Q_ARG(QString, from), Q_ARG(QString, to),
                                      Q_ARG(QString, QString()),
                                      Q_ARG(QTextBrowser *, form(w).detailBrowser)));
}

// The access code that answers the challenge the access dialog shows ("CHAL 1234").
inline qint64 accessCodeFor(const MyUserInput *dialog)
{
    const int challenge = dialog->PromptLabel->text().mid(5).toInt();
    const InstallSettings &s = InstallSettings::instance();
    return accessCode(challenge, s.accessMultiplier(), s.accessModulus());
}

// The code one off the right one: what a technician who mistyped it would give.
inline QString wrongAccessCodeFor(const MyUserInput *dialog)
{
    return QString::number((accessCodeFor(dialog) + 1) %
                           InstallSettings::instance().accessModulus());
}

class ModalWatcher;
// Answers every access dialog that comes up: answer(dialog) is what is typed and accepted, or a
// null string to refuse the dialog. Other modal widgets are left to the watcher.
inline void answerAccessDialogs(ModalWatcher &watcher,
                                std::function<QString(MyUserInput *dialog)> answer);

// One message box as the user saw it.
struct SeenBox
{
    QMessageBox::Icon icon;
    QString title;
    QString text;
    QStringList buttons;
    QString reason; // the informative text below the text
};

// Answers every modal widget that comes up: message boxes by pressing a chosen button (the
// default or first one unless told otherwise), other dialogs through dialogHandler. A modal
// widget that nobody handles, or that stays open for longer than the fallback, is closed and
// recorded as a failure, so a fault fails the test instead of hanging it.
class ModalWatcher : public QObject
{
public:
    ModalWatcher()
    {
        m_tick.setInterval(20);
        connect(&m_tick, &QTimer::timeout, this, [this] { poll(); });
        m_tick.start();
    }
    ~ModalWatcher() override { m_tick.stop(); }

    // The next box titled `title` is answered with the button whose text is `button`.
    void answer(const QString &title, const QString &button) { m_answers[title] << button; }

    // Returns true when it took care of the widget (accepted or rejected it).
    std::function<bool(QWidget *)> dialogHandler;

    QList<SeenBox> boxes;
    QStringList failures;
    int fallbackMs = 20000;

    QStringList titles() const
    {
        QStringList out;
        for (const SeenBox &b : boxes)
            out << b.title;
        return out;
    }
    QStringList texts() const
    {
        QStringList out;
        for (const SeenBox &b : boxes)
            out << b.text;
        return out;
    }

private:
    void poll()
    {
        QWidget *w = QApplication::activeModalWidget();
        if (!w) {
            m_current = nullptr;
            return;
        }
        if (w != m_current) {
            m_current = w;
            m_since.start();
            m_handled = false;
        }
        if (m_since.elapsed() > fallbackMs) {
            failures << QStringLiteral("modal widget left open: ") +
                            QLatin1String(w->metaObject()->className());
            closeAny(w);
            return;
        }
        if (m_handled)
            return;
        if (auto *box = qobject_cast<QMessageBox *>(w)) {
            SeenBox seen{box->icon(), box->windowTitle(), box->text(), {}, box->informativeText()};
            for (QAbstractButton *b : box->buttons())
                seen.buttons << b->text();
            boxes << seen;
            QAbstractButton *press = box->defaultButton();
            if (!press && !box->buttons().isEmpty())
                press = box->buttons().constFirst();
            if (!m_answers.value(seen.title).isEmpty()) {
                const QString want = m_answers[seen.title].takeFirst();
                press = nullptr;
                for (QAbstractButton *b : box->buttons()) {
                    if (b->text() == want)
                        press = b;
                }
                if (!press)
                    failures << QStringLiteral("no button ") + want;
            }
            m_handled = true;
            if (press)
                press->click();
            else
                closeAny(w);
            return;
        }
        if (dialogHandler && dialogHandler(w)) {
            m_handled = true;
            return;
        }
        failures << QStringLiteral("unexpected modal widget ") +
                        QLatin1String(w->metaObject()->className());
        m_handled = true;
        closeAny(w);
    }

    static void closeAny(QWidget *w)
    {
        if (auto *d = qobject_cast<QDialog *>(w))
            d->reject();
        else
            w->close();
    }

    QTimer m_tick;
    QPointer<QWidget> m_current;
    QElapsedTimer m_since;
    bool m_handled = false;
    QHash<QString, QStringList> m_answers;
};

inline void answerAccessDialogs(ModalWatcher &watcher,
                                std::function<QString(MyUserInput *dialog)> answer)
{
    watcher.dialogHandler = [answer = std::move(answer)](QWidget *widget) {
        auto *dialog = qobject_cast<MyUserInput *>(widget);
        if (!dialog)
            return false;
        const QString typed = answer(dialog);
        if (typed.isNull()) {
            dialog->reject();
        } else {
            dialog->set_value(typed);
            dialog->accept();
        }
        return true;
    };
}

inline bool writeFile(const QString &path, const QByteArray &content, bool executable = false)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(content) != content.size())
        return false;
    f.close();
    if (executable)
        f.setPermissions(f.permissions() | QFileDevice::ExeOwner | QFileDevice::ExeUser);
    return true;
}

inline QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The working directory of a till: "last_update.info", the network script that writes the
// server address file, and the finalisation script (which leaves "finalized" behind).
// Becomes the current directory for its lifetime.
class TillDir
{
public:
    explicit TillDir(const QByteArray &lastUpdate = "3.10-0\n3.12-5\n") : m_old(QDir::currentPath())
    {
        QDir().mkpath(m_dir.filePath(QStringLiteral("systools")));
        writeFile(m_dir.filePath(QStringLiteral("last_update.info")), lastUpdate);
        writeFile(m_dir.filePath(QStringLiteral("finalize_upgrade")),
                  "#!/bin/sh\necho done >> finalized\n", true);
        setNetwork(0, QByteArray());
        QDir::setCurrent(m_dir.path());
    }
    ~TillDir() { QDir::setCurrent(m_old); }

    QString path() const { return m_dir.path(); }
    QString filePath(const QString &name) const { return m_dir.filePath(name); }

    // The network script exits with `status` after leaving `address` (the whole file) in
    // the server address file; with an empty `address` it leaves no file at all. A negative
    // status kills the shell that runs the script instead.
    void setNetwork(int status, const QByteArray &address)
    {
        writeFile(m_dir.filePath(QStringLiteral("addr.txt")), address);
        QByteArray script = "#!/bin/sh\naddr=\"${TORVEX_TMP_DIR:-/tmp}/intranet_server_addr\"\n"
                            "rm -f \"$addr\"\n";
        if (!address.isEmpty())
            script += "cat \"$(dirname \"$0\")/../addr.txt\" > \"$addr\"\n";
        if (status < 0) // the shell that runs the script dies of a signal
            script += "case \"$(cat /proc/$PPID/comm)\" in sh|dash|bash) kill -9 $PPID ;; esac\n";
        script += "exit " + QByteArray::number(qMax(0, status)) + "\n";
        writeFile(m_dir.filePath(QStringLiteral("systools/get_corvana_vpn_addr")), script, true);
    }

    // Starts the real program (or the executable given) in critical mode here, on the private
    // MariaDB (whose "torvexdb.ini" the caller wrote), its standard output discarded and its
    // error output passed on; with keepOutput both are kept for the caller to read instead.
    void startCriticalRun(QProcess &program, int dbPort, bool keepOutput = false,
                          const QString &executable = QStringLiteral(TORVEX_EXE)) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("MYSQL_TCP_PORT"), QString::number(dbPort));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("TORVEX_FORCED_HOST_ID"), QStringLiteral("7"));
        program.setProcessEnvironment(env);
        program.setWorkingDirectory(path());
        if (!keepOutput) {
            program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            program.setStandardOutputFile(QProcess::nullDevice());
        }
        program.start(executable, {QStringLiteral("torvexdb"), QStringLiteral("critical")});
    }

private:
    QTemporaryDir m_dir;
    QString m_old;
};

// The one result of the window's search for updates that start_check() begins; the window has
// handled it (and any box it showed was answered) by the time the spy has it.
inline bool waitForCheckEnd(QSignalSpy &checked, int ms = 15000)
{
    return !checked.isEmpty() || checked.wait(ms);
}

// Shows the window and runs its check against the update server at hostAndPort, until the
// list is up: what a till does when it starts.
inline bool showUpdateList(TorvexUpgrade &w, TillDir &till, const QString &hostAndPort)
{
    till.setNetwork(0, hostAndPort.toUtf8() + "\n");
    w.showFullScreen();
    QSignalSpy checked(w.updateCheck(), &UpdateCheck::finished);
    if (!w.start_check() || !waitForCheckEnd(checked))
        return false;
    return checked.constFirst().constFirst().value<UpdateCheckResult>().ok() &&
           form(w).statusLabel->text().startsWith(QLatin1String("Ultima sincronizzazione"));
}

// Waits for the end of what "Installa" started, on the window's own steps: the download's one
// result and, when it brought a package, the installer run's. The download's result always
// comes later from the event loop, so this may be called right after the click. The window
// installs and shows its boxes inside its handlers of these results: once they are in, every
// box of the end has been answered.
inline bool waitForInstallEnd(TorvexUpgrade &w, int ms = 30000)
{
    auto *download = w.findChild<PackageDownload *>();
    auto *install = w.findChild<InstallRun *>();
    if (!download || !install)
        qFatal("the window has no PackageDownload or InstallRun among its children");
    QSignalSpy downloaded(download, &PackageDownload::finished);
    QSignalSpy installed(install, &InstallRun::finished);
    if (!downloaded.wait(ms))
        return false;
    if (!downloaded.constFirst().constFirst().value<DownloadResult>().ok())
        return true;
    return !installed.isEmpty() || installed.wait(ms);
}

// Update-list and release-information pages as the update server writes them.
struct Pages
{
    // One row per entry "version|date" or "version|date|critical"; the package links point
    // at `base` (for instance "http://127.0.0.1:PORT/pkgs/").
    static QByteArray updateList(const QStringList &rows, const QString &base)
    {
        QString out = QStringLiteral("<html><body>\n<h1>Torvex</h1>\n<table>\n");
        for (const QString &r : rows) {
            const QStringList f = r.split(QLatin1Char('|'));
            const QString version = f.value(0);
            out += QStringLiteral("<tr>\n<td>%1</td>\n<td><a href='%2torvex-bp-%1-i386.deb'>"
                                  "torvex-bp-%1-i386.deb</a></td>\n<td>i386</td>\n"
                                  "<td>%3</td>\n<td>12 MB</td>\n<td>%4</td>\n</tr>\n")
                       .arg(version, base, f.value(1), f.value(2, QStringLiteral("normal")));
        }
        out += QStringLiteral("</table>\n</body></html>\n");
        return out.toUtf8();
    }

    // One block per version, each with one new function "Novita' <version>".
    static QByteArray releaseInfo(const QStringList &versions)
    {
        QByteArray out;
        for (const QString &v : versions) {
            out += "********************\nV " + v.toUtf8() +
                   " 01/02/2024\n\nN E W   F U N C T I O N\n\n   - Novita' " + v.toUtf8() + "\n\n";
        }
        out += "********************\n";
        return out;
    }
};
