// Every saved fuzz input, seeds and reproducers alike, through the same entry logic as the
// fuzz targets: what once crashed stays fixed, without the sanitizer build.
#include "targets.h"

#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QTest>

namespace {

struct Target
{
    const char *name; // folder under tests/corpus
    QString (*run)(const QByteArray &);
};

const Target targets[] = {
    {"ini", fuzzing::iniFile},
    {"updatelist", fuzzing::updateList},
    {"releasenotes", fuzzing::releaseNotes},
    {"installer_output", fuzzing::installerOutput},
    {"serveraddress", fuzzing::serverAddress},
    {"networkfiles", fuzzing::networkFiles},
};

QDir corpusDir()
{
    return QDir(QStringLiteral(TORVEX_CORPUS_DIR));
}

} // namespace

class TestCorpusReplay : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void everyTargetHasSeedsHere();
    void replay_data();
    void replay();
};

void TestCorpusReplay::initTestCase()
{
    // The parsers write a debug line per row; thousands of them say nothing here.
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
}

void TestCorpusReplay::everyTargetHasSeedsHere()
{
    // The build's list of fuzz targets, this table and the corpus folders agree.
    QStringList built = QStringLiteral(TORVEX_FUZZ_TARGET_NAMES).split(QLatin1Char(','));
    QStringList known;
    for (const Target &t : targets)
        known << QLatin1String(t.name);
    built.sort();
    known.sort();
    QCOMPARE(known, built);

    QStringList folders = corpusDir().entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    folders.sort();
    QCOMPARE(folders, known);
    for (const QString &name : known) {
        const QStringList seeds =
            QDir(corpusDir().filePath(name)).entryList({QStringLiteral("seed-*")}, QDir::Files);
        QVERIFY2(!seeds.isEmpty(), qPrintable(name + QStringLiteral(" has no seed-* file")));
    }
}

void TestCorpusReplay::replay_data()
{
    QTest::addColumn<int>("target");
    QTest::addColumn<QString>("path");
    for (int i = 0; i < int(std::size(targets)); ++i) {
        const QDir dir(corpusDir().filePath(QLatin1String(targets[i].name)));
        const QStringList files = dir.entryList(QDir::Files | QDir::Hidden, QDir::Name);
        for (const QString &file : files) {
            QTest::addRow("%s/%s", targets[i].name, qPrintable(file)) << i << dir.filePath(file);
        }
    }
}

void TestCorpusReplay::replay()
{
    QFETCH(int, target);
    QFETCH(QString, path);
    QFile file(path);
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.errorString()));
    const QString problem = targets[target].run(file.readAll());
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
}

QTEST_MAIN(TestCorpusReplay)
#include "tst_corpus_replay.moc"
