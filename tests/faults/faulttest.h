#pragma once

// What the fault tests share beyond the updater tests' fixtures: signed packages on the local
// update server, installation settings with a short stall timeout, and the tools on PATH.

#include "support/signedpackage.h"
#include "support/updatertest.h"

#include "support/httpserver.h"

#include <QLabel>
#include <QProcess>

namespace Faults {

inline const QString package = QStringLiteral("torvex-bp-3.13-1-i386.deb");
inline const QString packagePath = QStringLiteral("/pkgs/torvex-bp-3.13-1-i386.deb");
inline const QString downloadTitle = QStringLiteral("Download del aggiornamento");
inline const QString downloadText =
    QStringLiteral("Errore durante download del aggiornamento.\n Installazione viene interrotta.");
inline const QString checkFailed =
    QStringLiteral("Errore di connessione - verifica degli aggiornamenti fallita.");

inline QString pkgBase(const TestHttpServer &server)
{
    return QStringLiteral("http://%1/pkgs/").arg(server.hostAndPort());
}

// The installed 3.12-5 and a newer 3.13-1 (critical when asked).
inline QByteArray twoVersions(const TestHttpServer &server, bool critical = false)
{
    return Pages::updateList(
        {QStringLiteral("3.12-5|01/01/2024"),
         QStringLiteral("3.13-1|01/02/2024|") +
             (critical ? QStringLiteral("critical") : QStringLiteral("normal"))},
        pkgBase(server));
}

// Signs 3.13-1 with a throwaway key under `keysDir` and serves it at packagePath. The returned
// text is the settings part that makes debsig-verify trust the key (empty on failure).
inline QByteArray serveSignedPackage(TestHttpServer &server, const QString &keysDir)
{
    if (!makeSignedPackage(keysDir, QStringLiteral("3.13-1")))
        return {};
    if (!server.putFile(packagePath, keysDir + QLatin1Char('/') + package))
        return {};
    return readFile(keysDir + QStringLiteral("/upgrade.conf"));
}

// Installation settings for the whole process: `extra` (signature keys), the local server as
// the default host and a one-second stall timeout. Must come before the settings are first
// read.
inline bool useSettings(const QString &confFile, const QByteArray &extra,
                        const TestHttpServer &server)
{
    if (!writeFile(confFile, extra + "\n[update]\ndefault_host=" + server.hostAndPort().toUtf8() +
                                 "\nstall_timeout_s=1\n"))
        return false;
    qputenv("TORVEX_UPGRADE_CONF", confFile.toLocal8Bit());
    return true;
}

// The stand-ins for apt and gdebi come first on PATH.
inline void useFakeTools()
{
    qputenv("PATH", QByteArray(TORVEX_SOURCE_DIR "/tests/support/fakebin:") + qgetenv("PATH"));
}

// Runs the check to its end; true when the status line then starts with `status` (by default:
// the versions are shown).
inline bool check(TorvexUpgrade &w, TillDir &till, const TestHttpServer &server,
                  const QString &status = QStringLiteral("Ultima sincronizzazione"))
{
    till.setNetwork(0, server.hostAndPort().toUtf8() + "\n");
    w.showFullScreen();
    QSignalSpy checked(w.updateCheck(), &UpdateCheck::finished);
    if (!w.start_check() || !waitForCheckEnd(checked))
        return false;
    return form(w).statusLabel->text().startsWith(status);
}

} // namespace Faults
