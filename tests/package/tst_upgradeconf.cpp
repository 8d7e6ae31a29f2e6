// The installation settings file the package ships: every key of the program's table is
// there with its default, commented out, so the file changes nothing until a line is edited.

#include "common/installsettings.h"

#include <QFile>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

class TestUpgradeConf : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void everyKeyCommentedWithItsDefault();
};

void TestUpgradeConf::everyKeyCommentedWithItsDefault()
{
    const QString shipped = QStringLiteral(TORVEX_SOURCE_DIR "/conf/upgrade.conf");
    QFile f(shipped);
    QVERIFY(f.open(QIODevice::ReadOnly | QIODevice::Text));
    const QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));

    QCOMPARE(QSettings(shipped, QSettings::IniFormat).allKeys(), QStringList());

    // The same file with its commented settings switched on.
    static const QRegularExpression setting(QStringLiteral("^;(\\w+=.*)$"));
    QStringList uncommented;
    int settings = 0;
    for (const QString &line : lines) {
        const QRegularExpressionMatch m = setting.match(line);
        settings += m.hasMatch();
        uncommented << (m.hasMatch() ? m.captured(1) : line);
    }
    QTemporaryDir dir;
    const QString on = dir.filePath(QStringLiteral("on.conf"));
    QFile out(on);
    QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Text));
    out.write(uncommented.join(QLatin1Char('\n')).toUtf8());
    out.close();

    const QSettings s(on, QSettings::IniFormat);
    QStringList expectedKeys;
    for (const auto &[key, value] : InstallSettings::keyDefaults()) {
        expectedKeys << key;
        QVERIFY2(s.contains(key), qPrintable(key));
        QCOMPARE(s.value(key).toString(), value);
    }
    QStringList keys = s.allKeys();
    keys.sort();
    expectedKeys.sort();
    QCOMPARE(keys, expectedKeys);
    QCOMPARE(settings, int(expectedKeys.size())); // none twice
}

QTEST_GUILESS_MAIN(TestUpgradeConf)
#include "tst_upgradeconf.moc"
