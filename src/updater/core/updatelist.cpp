#include "updatelist.h"

// Placeholder; being written.
UpdateListResult parseUpdateList(QIODevice &, const QString &, const QString &, const QString &,
                                 const QString &criticalVersion)
{
    return {{}, criticalVersion};
}
