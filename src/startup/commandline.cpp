/*
 * Sorts the program's arguments into an action, the first unknown option and the positional ones,
 * and holds the usage and version texts. argumentsOf() turns argv into strings, and
 * parseCommandLine() goes through them once, asking toolkitOptionLength() how many to pass over
 * for Qt's own options. Nothing is printed or carried out here: the caller gets a CommandLine and
 * acts on it.
 */
#include "commandline.h"

namespace {

// The options the toolkit takes out of the command line itself (Qt 6: the application object
// and the X11 platform), with whether the next argument is the option's value. Qt also
// accepts each of them with two leading dashes. The X11 ones stay in the line under another
// platform; they are passed over here all the same.
struct ToolkitOption
{
    const char *name;
    // When true, the following argument is passed over too, so that it is not taken for a
    // positional one.
    bool takesValue;
};
// Names stand without dashes, since toolkitOptionLength() strips one or two before comparing.
constexpr ToolkitOption toolkitOptions[] = {
    {"platform", true},
    {"platformpluginpath", true},
    {"platformtheme", true},
    {"plugin", true},
    {"qwindowgeometry", true},
    {"qwindowicon", true},
    {"qwindowtitle", true},
    {"session", true},
    {"style", true},
    {"stylesheet", true},
    {"reverse", false},
    {"widgetcount", false},
    {"testability", false},
    {"display", true},
    {"geometry", true},
    {"title", true},
    {"icon", true},
    {"name", true},
    {"visual", true},
    {"nograb", false},
    {"dograb", false},
};
// Options whose value follows an "=" in the same argument.
constexpr const char *toolkitPrefixes[] = {"style=", "stylesheet=", "qmljsdebugger="};

// How many arguments a toolkit option at args[i] takes up (itself and its value); 0 when it
// is none.
int toolkitOptionLength(const QStringList &args, qsizetype i)
{
    const QString &arg = args.at(i);
    // A lone "-" is no toolkit option; parseCommandLine() then counts it as an unknown one.
    if (!arg.startsWith(QLatin1Char('-')) || arg.size() < 2)
        return 0;
    // One or two leading dashes.
    const QString name = arg.mid(arg.startsWith(QLatin1String("--")) ? 2 : 1);
    // "-style=fusion" is a single argument and gives 1, whereas "-style fusion" matches the table
    // below and gives 2.
    for (const char *prefix : toolkitPrefixes) {
        if (name.startsWith(QLatin1String(prefix)))
            return 1;
    }
    for (const ToolkitOption &option : toolkitOptions) {
        // Whole names are compared, so "-styles" matches nothing. An option that takes a value but
        // stands last gives 1, which keeps the count within the list.
        if (name == QLatin1String(option.name))
            return option.takesValue && i + 1 < args.size() ? 2 : 1;
    }
    return 0;
}

} // namespace

CommandLine parseCommandLine(const QStringList &arguments)
{
    CommandLine line;
    bool help = false;
    bool version = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &arg = arguments.at(i);
        // Help is only noted and the scan goes on, so its place among the options hardly matters.
        // The exception is a "--help" right after an option such as "-title": it is passed over as
        // that option's value.
        if (arg == QLatin1String("--help") || arg == QLatin1String("-h")) {
            help = true;
            continue;
        }
        if (arg == QLatin1String("--version")) {
            version = true;
            continue;
        }
        if (const int taken = toolkitOptionLength(arguments, i)) {
            // The loop's own ++i makes the last step: for "-display :0" taken is 2, so i grows by
            // 1 here and by 1 in the loop header.
            i += taken - 1;
            continue;
        }
        if (arg.startsWith(QLatin1Char('-'))) {
            // The first unknown option is kept and later ones are dropped; a null string means
            // that none was found.
            if (line.invalid.isNull())
                line.invalid = arg;
            continue;
        }
        line.positional << arg;
    }
    // Help wins over version, and both win over an unknown option: "--foo --help" gives Help
    // although invalid is filled. With none of the three, action keeps the value CommandLine
    // starts with.
    if (help)
        line.action = CommandLine::Action::Help;
    else if (version)
        line.action = CommandLine::Action::Version;
    else if (!line.invalid.isNull())
        line.action = CommandLine::Action::Invalid;
    return line;
}

QStringList argumentsOf(int argc, char **argv)
{
    QStringList out;
    // Starting at 1 leaves out the program name, so an argc of 0 or 1 gives an empty list.
    for (int i = 1; i < argc; ++i)
        out << QString::fromLocal8Bit(argv[i]);
    return out;
}

// One arg() call replaces both %1 marks with the program name. A percent sign followed by a digit
// anywhere else in the text would be read as a mark too.
QString usageText(const QString &programName)
{
    // For the technician at a terminal, like the diagnostics: not translated.
    return QStringLiteral(
               "Usage: %1 [Qt options] [INI-BASE-NAME [critical]]\n"
               "       %1 --help | -h | --version\n"
               "\n"
               "The software updater of a Torvex till, run in the product's working directory.\n"
               "\n"
               "  INI-BASE-NAME  the database connection is read from INI-BASE-NAME.ini in the\n"
               "                 working directory (default: torvexdb.ini); when it cannot be\n"
               "                 opened, the station set-up dialog comes up\n"
               "  critical       critical mode (at boot): the window is shown only when a\n"
               "                 critical update newer than the installed version is waiting\n"
               "  Qt options     such as -style NAME or -display DISPLAY, taken by the toolkit\n"
               "  -h, --help     show this text and exit\n"
               "  --version      show the version and exit\n"
               "\n"
               "Settings: /etc/torvex/upgrade.conf, or the file named by TORVEX_UPGRADE_CONF;\n"
               "the technician's log is its log/file (built in: log/torvex-upgrade.log in the\n"
               "working directory).\n"
               "\n"
               "Environment:\n"
               "  TORVEX_UPGRADE_CONF    the installation settings file\n"
               "  TORVEX_FORCED_HOST_ID  the station's host id, instead of the one derived from\n"
               "                         its network address\n"
               "  TORVEX_TMP_DIR         the folder of the temporary files, instead of /tmp\n"
               "  TORVEX_CACHE_DIR       the folder of kept packages and cut downloads, instead\n"
               "                         of /var/cache/torvex-upgrade (update/cache_dir first)\n"
               "  MYSQL_TCP_PORT, MYSQL_UNIX_PORT  the database client's default port and socket\n"
               "  LANG, LC_ALL           the language of the window (tabedit_<locale>.qm)\n"
               "\n"
               "Exit status:\n"
               "  0  the update run completed, there was nothing to do in critical mode, or the\n"
               "     set-up dialog was left without a database connection; also after --help\n"
               "     and --version\n"
               "  1  the run did not complete, or in critical mode the check could not start\n"
               "  2  an unknown option\n"
               "  any other status is the code the window ended its event loop with\n"
               "\n"
               "See torvex-upgrade(1).\n")
        .arg(programName);
}

QString versionText()
{
    // The pieces are joined as adjacent literals, so TORVEX_VERSION must be defined as a quoted
    // string.
    return QStringLiteral("torvex-upgrade " TORVEX_VERSION "\n");
}
