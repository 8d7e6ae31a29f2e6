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

// The boxes of the run, each with its specified title and text.
void noUpdate(QWidget *parent);
void criticalNotice(QWidget *parent);
void olderThanInstalled(QWidget *parent);
void downloadFailed(QWidget *parent, const QString &reason);
void installerNotStarted(QWidget *parent);
void installFailed(QWidget *parent, const QString &reason);
void installed(QWidget *parent);

} // namespace UpdaterBoxes
