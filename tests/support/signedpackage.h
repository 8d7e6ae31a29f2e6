#pragma once

#include <QProcess>
#include <QString>

// A signed test package torvex-bp-<version>-i386.deb in dir, with its throwaway key, the
// debsig-verify policy and keyring, and dir/upgrade.conf naming them
// (tests/support/make_signed_package.sh). The key is made once per dir and reused.
inline bool makeSignedPackage(const QString &dir, const QString &version)
{
    QProcess make;
    make.setProcessChannelMode(QProcess::ForwardedChannels);
    make.start(
        QStringLiteral("bash"),
        {QStringLiteral(TORVEX_SOURCE_DIR "/tests/support/make_signed_package.sh"), dir, version});
    return make.waitForFinished(120000) && make.exitStatus() == QProcess::NormalExit &&
           make.exitCode() == 0;
}
