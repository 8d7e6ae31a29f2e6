// Files at fixed names in a directory others can write to: what a local user plants at the
// name is never written through and never read.

#include "common/tmpfiles.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <QElapsedTimer>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// The user a planted file belongs to when the tests run as root.
constexpr uid_t otherUser = 65534; // nobody

// An unreadable path gives "<missing>", so a comparison with expected content fails with a telling
// value and a lost file is not mistaken for an empty one.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Creates the file or replaces its content. The QFile closes and flushes when the function
// returns, so the next step of a test finds the content on disk.
bool write(const QString &path, const QByteArray &content)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(content) == content.size();
}

} // namespace

// Each data row plants something at the name "fixed", calls one TmpFiles function on it and checks
// the result. The two writing tests also check that the victim still reads "precious".
class TestTmpFiles : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void createFresh_data();
    void createFresh();
    void openOwned_data();
    void openOwned();
    void moveFresh_data();
    void moveFresh();

private:
    // Puts `what` at name: nothing, file, symlink, dangling symlink, hard link, foreign file,
    // fifo, directory. The victim is a file of this user elsewhere.
    bool plant(const QString &what, const QString &name);
    QString path(const QString &name) const { return m_dir->filePath(name); }

    // Held by pointer so that init() can replace it; the directory it replaces is deleted with
    // everything planted in it.
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_victim;
};

void TestTmpFiles::init()
{
    // Runs before each data row, so nothing planted for one row is still at "fixed" for the next.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_victim = path(QStringLiteral("victim"));
    QVERIFY(write(m_victim, "precious\n"));
}

bool TestTmpFiles::plant(const QString &what, const QString &name)
{
    // The POSIX calls below take bytes in the file system's encoding, while the Qt calls take the
    // QString.
    const QByteArray target = QFile::encodeName(path(name));
    if (what == QLatin1String("nothing"))
        return true;
    // 28 bytes, longer than what the tests write over it: if the file were overwritten without
    // being truncated, its tail would show after "7\n".
    if (what == QLatin1String("file"))
        return write(path(name), "an older and longer content\n");
    if (what == QLatin1String("symlink"))
        return QFile::link(m_victim, path(name));
    // The target does not exist. An open that creates files and follows links would make it, which
    // createFresh() looks for afterwards.
    if (what == QLatin1String("dangling symlink"))
        return QFile::link(path(QStringLiteral("created-through-link")), path(name));
    // The name shares the victim's inode, so it looks like a regular file of this user; only its
    // link count of 2 tells it apart.
    if (what == QLatin1String("hard link"))
        return ::link(QFile::encodeName(m_victim).constData(), target.constData()) == 0;
    // Giving a file away needs root, hence the skips in the tests that use this word.
    if (what == QLatin1String("foreign file"))
        return write(path(name), "planted\n") &&
               ::chown(target.constData(), otherUser, otherUser) == 0;
    if (what == QLatin1String("fifo"))
        return ::mkfifo(target.constData(), 0666) == 0;
    if (what == QLatin1String("directory"))
        return ::mkdir(target.constData(), 0755) == 0;
    // A misspelt word fails the row at QVERIFY(plant(...)); otherwise the test would run with
    // nothing planted.
    return false;
}

void TestTmpFiles::createFresh_data()
{
    QTest::addColumn<QString>("planted");
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("created");
    // The tag is also the word plant() gets, so the two cannot drift apart.
    for (const char *what :
         {"nothing", "file", "symlink", "dangling symlink", "hard link", "foreign file", "fifo"})
        QTest::newRow(what) << QString::fromLatin1(what) << 0644 << true;
    // With the common umask 022, write() leaves the old file at 0644; 0600 therefore has to come
    // from the argument and not from what stood there.
    QTest::newRow("file, private mode") << QStringLiteral("file") << 0600 << true;
    // A directory is not removed: nothing is created.
    QTest::newRow("directory") << QStringLiteral("directory") << 0644 << false;
}

void TestTmpFiles::createFresh()
{
    QFETCH(QString, planted);
    QFETCH(int, mode);
    QFETCH(bool, created);
    if (planted == QLatin1String("foreign file") && ::geteuid() != 0)
        QSKIP("a file of another user can only be planted as root");
    const QString name = path(QStringLiteral("fixed"));
    QVERIFY(plant(planted, QStringLiteral("fixed")));

    const Status written = TmpFiles::writeFresh(name, "7\n", mode);
    QCOMPARE(written.ok(), created);
    // Checked before the early return below, so it holds for the refused directory too.
    QCOMPARE(readAll(m_victim), QByteArray("precious\n"));
    QVERIFY(!QFileInfo::exists(path(QStringLiteral("created-through-link"))));
    if (!created) {
        QVERIFY(!written.error().isEmpty());
        return;
    }
    struct stat st
    {
    };
    // lstat, not stat: a symlink left at the name must show up as a link and not as the file it
    // points to.
    QCOMPARE(::lstat(QFile::encodeName(name).constData(), &st), 0);
    QVERIFY(S_ISREG(st.st_mode));
    // In the foreign file row this tells a new file, owned by root, from the planted one of user
    // 65534.
    QCOMPARE(st.st_uid, ::geteuid());
    QCOMPARE(st.st_nlink, nlink_t(1));
    // The umask can only be read by setting it, so the second call puts it back at once. With 077
    // a mode of 0644 comes out as 0600.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    QCOMPARE(int(st.st_mode & 07777), mode & ~int(mask));
    QCOMPARE(readAll(name), QByteArray("7\n"));
}

void TestTmpFiles::moveFresh_data()
{
    QTest::addColumn<QString>("planted");
    QTest::addColumn<bool>("otherFileSystem");
    for (const char *what : {"nothing", "file", "symlink", "hard link"})
        QTest::newRow(what) << QString::fromLatin1(what) << false;
    // /dev/shm is a file system of its own on every Linux: no rename, a copy made afresh.
    for (const char *what : {"nothing", "symlink"})
        QTest::addRow("%s, from another file system", what) << QString::fromLatin1(what) << true;
}

// A package that passed its checks takes its name: what stood there goes (a planted link is
// never written through), from another file system too.
void TestTmpFiles::moveFresh()
{
    QFETCH(QString, planted);
    QFETCH(bool, otherFileSystem);
    // Declared outside the if so that the directory outlives the move; ending with the inner
    // block, it would take the source file with it.
    std::unique_ptr<QTemporaryDir> elsewhere;
    QString from = path(QStringLiteral("checked"));
    if (otherFileSystem) {
        elsewhere = std::make_unique<QTemporaryDir>(QStringLiteral("/dev/shm/tst_tmpfiles-XXXXXX"));
        if (!elsewhere->isValid())
            QSKIP("no /dev/shm");
        from = elsewhere->filePath(QStringLiteral("checked"));
    }
    QVERIFY(write(from, "the package\n"));
    QVERIFY(plant(planted, QStringLiteral("fixed")));
    const Status moved = TmpFiles::moveFresh(from, path(QStringLiteral("fixed")));
    QVERIFY2(moved, qPrintable(moved.error()));
    QCOMPARE(readAll(path(QStringLiteral("fixed"))), QByteArray("the package\n"));
    // Reading follows links, so the content check alone would also pass if the package had been
    // written through a link.
    QVERIFY(!QFileInfo(path(QStringLiteral("fixed"))).isSymLink());
    // A move by copying must remove the source as well, just as a rename does.
    QVERIFY(!QFileInfo::exists(from));
    QCOMPARE(readAll(m_victim), QByteArray("precious\n"));
}

void TestTmpFiles::openOwned_data()
{
    QTest::addColumn<QString>("planted");
    QTest::addColumn<bool>("opened");
    QTest::newRow("own file") << QStringLiteral("file") << true;
    QTest::newRow("nothing") << QStringLiteral("nothing") << false;
    QTest::newRow("symlink to an own file") << QStringLiteral("symlink") << false;
    // Refused although owner and type are right: the second name is what disqualifies it.
    QTest::newRow("hard link to an own file") << QStringLiteral("hard link") << false;
    QTest::newRow("file of another user") << QStringLiteral("foreign file") << false;
    QTest::newRow("fifo") << QStringLiteral("fifo") << false;
    QTest::newRow("directory") << QStringLiteral("directory") << false;
}

void TestTmpFiles::openOwned()
{
    QFETCH(QString, planted);
    QFETCH(bool, opened);
    if (planted == QLatin1String("foreign file") && ::geteuid() != 0)
        QSKIP("a file of another user can only be planted as root");
    QVERIFY(plant(planted, QStringLiteral("fixed")));

    QFile file;
    QElapsedTimer clock;
    // Started after plant(), so the limit below does not count the planting.
    clock.start();
    const Status open = TmpFiles::openOwned(file, path(QStringLiteral("fixed")), QIODevice::Text);
    QCOMPARE(open.ok(), opened);
    QVERIFY(clock.elapsed() < 2000); // a fifo nobody writes to does not hold it
    // Status and file must agree: after a refusal the caller's QFile is left closed.
    QCOMPARE(file.isOpen(), opened);
    if (opened) {
        QCOMPARE(file.readAll(), QByteArray("an older and longer content\n"));
    } else {
        QVERIFY(!open.error().isEmpty());
    }
}

// Supplies main() with a QCoreApplication, so no display is needed. The .moc is included because
// the Q_OBJECT class is defined in this .cpp.
QTEST_GUILESS_MAIN(TestTmpFiles)
#include "tst_tmpfiles.moc"
