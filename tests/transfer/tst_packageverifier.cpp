/*
 * Checks that a package signature is accepted only for an untouched signed package. One signed
 * package is built at the start, and the other cases are derived from it or written beside it in
 * the same temporary directory. The verifier is called both with explicit policy and keyring
 * directories and with those from the settings file, whose location must be in the environment
 * before the first such call.
 */
#include "support/signedpackage.h"
#include "transfer/packageverifier.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

class TestPackageVerifier : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void verify_data();
    void verify();
    void settingsDirectoriesAreUsed();
    void nameStartingWithDashIsNoOption();

private:
    QString keys(const QString &name) const
    {
        return m_dir.filePath(QStringLiteral("keys/") + name);
    }
    QString signedPackage() const { return keys(QStringLiteral("torvex-bp-3.12-5-i386.deb")); }
    // A copy of the signed package with one byte of the named ar member flipped.
    QString tampered(const QByteArray &member);

    QTemporaryDir m_dir;
};

void TestPackageVerifier::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY(makeSignedPackage(m_dir.filePath(QStringLiteral("keys")), QStringLiteral("3.12-5")));
    // verifyPackageSignature(path) reads the settings once, at its first use.
    qputenv("TORVEX_UPGRADE_CONF", QFile::encodeName(keys(QStringLiteral("upgrade.conf"))));
}

// Walks the archive member by member and changes the first whose name begins with the given text,
// so "data.tar" also finds a compressed "data.tar.xz". Returns an empty path when a file cannot be
// read or written or no member matches; verify() reports that as a failure.
QString TestPackageVerifier::tampered(const QByteArray &member)
{
    QFile in(signedPackage());
    if (!in.open(QIODevice::ReadOnly))
        return {};
    QByteArray deb = in.readAll();
    // ar: 8-byte magic, then 60-byte headers (name 16, ..., size at 48 width 10), even-padded.
    qsizetype pos = 8;
    while (pos + 60 <= deb.size()) {
        const QByteArray name = deb.mid(pos, 16).trimmed();
        const qsizetype size = deb.mid(pos + 48, 10).trimmed().toLongLong();
        if (name.startsWith(member)) {
            // Flips the lowest bit of the byte in the middle of the content, leaving the header
            // and the size as they were, so the archive can still be walked.
            deb[pos + 60 + size / 2] = char(deb[pos + 60 + size / 2] ^ 0x01);
            const QString out = m_dir.filePath(QString::fromLatin1("tampered-" + member + ".deb"));
            QFile f(out);
            if (!f.open(QIODevice::WriteOnly) || f.write(deb) != deb.size())
                return {};
            return out;
        }
        // An odd size is followed by one padding byte: a member of 5 bytes takes 60 + 5 + 1 = 66.
        pos += 60 + size + (size % 2);
    }
    return {};
}

void TestPackageVerifier::verify_data()
{
    QTest::addColumn<QString>("package");
    QTest::addColumn<bool>("valid");
    const QString unsignedPkg = keys(QStringLiteral("unsigned/torvex-bp-3.12-5-i386.deb"));
    const QString notADeb = m_dir.filePath(QStringLiteral("page.deb"));
    QFile page(notADeb);
    QVERIFY(page.open(QIODevice::WriteOnly));
    page.write("<html><body>404 Not Found</body></html>\n");
    page.close();

    QTest::newRow("signed") << signedPackage() << true;
    QTest::newRow("content changed") << tampered("data.tar") << false;
    QTest::newRow("control changed") << tampered("control.tar") << false;
    QTest::newRow("signature changed") << tampered("_gpgorigin") << false;
    QTest::newRow("unsigned") << unsignedPkg << false;
    QTest::newRow("error page") << notADeb << false;
    QTest::newRow("missing") << m_dir.filePath(QStringLiteral("missing.deb")) << false;
    QTest::newRow("no name") << QString() << false;
}

void TestPackageVerifier::verify()
{
    QFETCH(QString, package);
    QFETCH(bool, valid);
    // An empty path is meant in this row only. Elsewhere it says that tampered() failed, and the
    // expected refusal would then prove nothing.
    if (qstrcmp(QTest::currentDataTag(), "no name") != 0)
        QVERIFY(!package.isEmpty()); // the fixture could build it
    const SignatureCheck check = verifyPackageSignature(
        package, keys(QStringLiteral("debsig/policies")), keys(QStringLiteral("debsig/keyrings")));
    QVERIFY2(check.valid == valid, qPrintable(check.output));
    // Holds for accepted and refused packages alike: the caller gets some text to show in either
    // case.
    QVERIFY(!check.output.isEmpty());
}

void TestPackageVerifier::settingsDirectoriesAreUsed()
{
    const SignatureCheck check = verifyPackageSignature(signedPackage());
    QVERIFY2(check.valid, qPrintable(check.output));
    // Without the directories the system's own policies apply, which do not know the key.
    QVERIFY(!verifyPackageSignature(signedPackage(), QString(), QString()).valid);
}

void TestPackageVerifier::nameStartingWithDashIsNoOption()
{
    const QString cwd = QDir::currentPath();
    // The name has to be passed as a relative one, hence the change of directory below; an
    // absolute path would begin with a slash and not with the dash under test.
    QVERIFY(QFile::copy(signedPackage(), m_dir.filePath(QStringLiteral("--help.deb"))));
    QVERIFY(QDir::setCurrent(m_dir.path()));
    const SignatureCheck check = verifyPackageSignature(QStringLiteral("--help.deb"));
    // Put back before the result is checked, since a failing check would return and leave the
    // process in the temporary directory.
    QDir::setCurrent(cwd);
    QVERIFY2(check.valid, qPrintable(check.output));
}

QTEST_GUILESS_MAIN(TestPackageVerifier)
#include "tst_packageverifier.moc"
