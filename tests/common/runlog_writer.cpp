// A second process on the same log, driven line by line from standard input, so that a test
// can interleave two runs exactly: "w TAG N" writes N lines "TAG i", "q" ends. Answers
// "ready" once the log is open and after every command.
#include "common/runlog.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 3)
        return 2;
    // Only the file: the test reads this process's standard output.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    RunLog log(QString::fromLocal8Bit(argv[1]), QByteArray(argv[2]).toLongLong());
    QTextStream in(stdin);
    QTextStream out(stdout);
    out << (log.isOpen() ? "ready" : "no log") << Qt::endl;
    for (;;) {
        const QStringList command = in.readLine().split(QLatin1Char(' '));
        if (command.value(0) == QLatin1String("w")) {
            const int n = command.value(2).toInt();
            for (int i = 0; i < n; ++i)
                qDebug("%s %d", qPrintable(command.value(1)), i);
        } else {
            break;
        }
        out << "ready" << Qt::endl;
    }
    return 0;
}
