#pragma once

#include "common/result.h"

#include <QFile>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// A signed test package torvex-bp-<version>-i386.deb in dir, with its throwaway key, the
// debsig-verify policy and keyring, and dir/upgrade.conf naming them
// (tests/support/make_signed_package.sh). The key is made once per dir and reused. name is
// the package's name (a throwaway "torvex-test-..."; default torvex-test-pkg); a non-null
// conffile makes it ship /etc/<name>/probe.conf with that text as a configuration file.
inline bool makeSignedPackage(const QString &dir, const QString &version,
                              const QString &name = QString(), const QString &conffile = QString())
{
    QProcess make;
    make.setProcessChannelMode(QProcess::ForwardedChannels);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("TEST_PACKAGE_CONFFILE"));
    if (!conffile.isNull())
        env.insert(QStringLiteral("TEST_PACKAGE_CONFFILE"), conffile);
    make.setProcessEnvironment(env);
    QStringList args{QStringLiteral(TORVEX_SOURCE_DIR "/tests/support/make_signed_package.sh"), dir,
                     version};
    if (!name.isEmpty())
        args << name;
    make.start(QStringLiteral("bash"), args);
    return make.waitForFinished(120000) && make.exitStatus() == QProcess::NormalExit &&
           make.exitCode() == 0;
}

// The id of the throwaway key that makeSignedPackage() made in dir.
inline QString signingKeyId(const QString &dir)
{
    QFile f(dir + QStringLiteral("/keyid"));
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()).trimmed() : QString();
}

// The text a published tree's signed index signs, checked by gpgv against dir's keyring as a
// till checks it; gpgv's complaint when the signature does not hold.
inline Result<QByteArray> signedIndexText(const QString &dir, const QString &indexFile)
{
    QProcess gpgv;
    QTemporaryDir home;
    gpgv.start(QStringLiteral("gpgv"),
               {QStringLiteral("--homedir"), home.path(), QStringLiteral("--keyring"),
                dir + QStringLiteral("/debsig/keyrings/") + signingKeyId(dir) +
                    QStringLiteral("/torvex-test.gpg"),
                QStringLiteral("--output"), QStringLiteral("-"), indexFile});
    gpgv.waitForFinished(30000);
    if (gpgv.exitStatus() == QProcess::NormalExit && gpgv.exitCode() == 0)
        return gpgv.readAllStandardOutput();
    return Result<QByteArray>::failure(QString::fromUtf8(gpgv.readAllStandardError()));
}
