#pragma once

#include <QString>
#include <QStringList>

// The program's command line, as a tool's: its own options, the toolkit's options, and the two
// positional arguments (ini base name, "critical").
struct CommandLine
{
    enum class Action
    {
        Run,
        Help,    // --help, -h: the usage on standard output, status 0
        Version, // --version: the version on standard output, status 0
        Invalid  // another argument that starts with "-": the usage on standard error, status 2
    };
    Action action = Action::Run;
    // The argument that made the line invalid.
    QString invalid;
    // What is left once the options and their values are taken out, in order.
    QStringList positional;
};

// Reads the arguments (without the program name). The toolkit's own options, with the value
// the option takes, are known here too, so that the line can be judged before the toolkit
// (and its display) starts; they count as neither positional nor invalid. A help or version
// option anywhere wins over an invalid one.
CommandLine parseCommandLine(const QStringList &arguments);

// The arguments of argv[1..argc-1].
QStringList argumentsOf(int argc, char **argv);

// The usage text, ending with a line feed.
QString usageText(const QString &programName);

// "torvex-upgrade <version>" and a line feed.
QString versionText();
