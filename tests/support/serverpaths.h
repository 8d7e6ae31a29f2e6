#pragma once

#include <QString>

// The update server's pages as the till asks for them.
inline const QString releasePath = QStringLiteral("/download/torvex/torvex_release.info");
inline const QString listPath = QStringLiteral("/download/torvex/torvex_updates.php");
// The vendor's signed index of the two, asked for first.
inline const QString indexPath = QStringLiteral("/download/torvex/torvex_index.asc");
