#include <QTest>
class TestConfigFacts : public QObject
{
    Q_OBJECT
};
QTEST_GUILESS_MAIN(TestConfigFacts)
#include "tst_configfacts.moc"
