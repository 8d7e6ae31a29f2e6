#pragma once

#include "updater/core/updatelist.h"

#include <QList>
#include <QString>

namespace Ui {
class TorvexUpgrade;
}

// The line under the version list in internal mode, where older, preliminary and withdrawn
// versions are listed too: which row is the installed version and which rows are critical.
// The rows keep their colours; outside internal mode the line is hidden.
namespace ListNote {

void add(Ui::TorvexUpgrade &ui);
void show(Ui::TorvexUpgrade &ui, bool internalMode, const QString &installed,
          const QList<UpdateListRow> &rows);
QString text(const QString &installed, const QList<UpdateListRow> &rows);

} // namespace ListNote
