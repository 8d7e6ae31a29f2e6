#include "hostid.h"

#include "common/fixedpaths.h"
#include "common/shell.h"
#include "common/tmpfiles.h"

namespace {

// The interface listing's address line, cut down to the last number of the address.
const char *const pipeline = "ifconfig | grep 'inet.*:' | head -1 | cut -d':' -f2 | cut -d' ' -f1 "
                             "| cut -d'.' -f4";

// The id file is shared with the product's other programs: readable by all.
constexpr int idFileMode = 0644;

int idFromLine(QByteArray text)
{
    const qsizetype end = text.indexOf('\n');
    if (end >= 0)
        text.truncate(end);
    return QString::fromLocal8Bit(text).toInt(nullptr, 10);
}

} // namespace

int readHostId()
{
    if (qEnvironmentVariableIsSet("TORVEX_FORCED_HOST_ID")) {
        const QByteArray value = qgetenv("TORVEX_FORCED_HOST_ID");
        // The forced id is the answer whether or not its file could be written.
        (void)TmpFiles::writeFresh(FixedPaths::hostIdFile(), value + '\n', idFileMode);
        return QString::fromLocal8Bit(value).toInt(nullptr, 10);
    }

    const QByteArray path = qgetenv("PATH");
    if (!path.isEmpty() && !path.startsWith("/usr/local/sbin:"))
        qputenv("PATH", "/usr/local/sbin:" + path);

    // The pipeline's output comes back through a pipe; the id file is then written afresh by
    // the program itself, never by a shell redirection that would follow a planted link.
    const QByteArray output = runShellOutput(QLatin1String(pipeline));
    // Without the file the id is unknown, as when the pipeline's redirection could not create it.
    if (!TmpFiles::writeFresh(FixedPaths::hostIdFile(), output, idFileMode))
        return 129;
    return idFromLine(output);
}
