#pragma once

#include <QProcess>
#include <QString>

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
