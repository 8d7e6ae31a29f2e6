#pragma once

#include <QString>

class QWidget;

// The updater's modal boxes. Button texts carry a blank on each side, as the product's boxes
// do. A failure box may add why it happened below its text.
namespace UpdaterBoxes {

void information(QWidget *parent, const QString &title, const QString &text);
void critical(QWidget *parent, const QString &title, const QString &text,
              const QString &reason = QString());
// The question before a version that is already installed is installed again.
bool confirmReinstall(QWidget *parent);

} // namespace UpdaterBoxes
