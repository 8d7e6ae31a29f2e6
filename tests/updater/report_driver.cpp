// Runs the real start-up sequence in normal mode and plays the operator on its window, as
// REPORT_DRIVE says: "install" presses "Installa" once the list is up; "cancel" presses it and
// then "Annulla" at once. Every box is answered; the window is left once the step ends.
#include "startup/startup.h"
#include "transfer/installrun.h"
#include "updater/torvexupgrade.h"

#include <QApplication>
#include <QDialog>
#include <QPushButton>
#include <QTimer>

namespace {

TorvexUpgrade *theWindow()
{
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (auto *window = qobject_cast<TorvexUpgrade *>(w))
            return window;
    }
    return nullptr;
}

void drive()
{
    static bool pressed = false;
    static bool hooked = false;
    auto *timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, qApp, [] {
        if (QWidget *modal = QApplication::activeModalWidget()) {
            if (auto *dialog = qobject_cast<QDialog *>(modal))
                dialog->accept();
            return;
        }
        TorvexUpgrade *window = theWindow();
        if (!window)
            return;
        auto *button = window->findChild<QPushButton *>(QStringLiteral("installBtn"));
        if (!hooked) {
            hooked = true;
            auto leave = [window] { QTimer::singleShot(300, window, &QWidget::close); };
            QObject::connect(window->packageDownload(), &PackageDownload::finished, window,
                             [leave](const DownloadResult &r) {
                                 if (!r.ok())
                                     leave();
                             });
            QObject::connect(window->installRun(), &InstallRun::finished, window, leave);
        }
        if (pressed || !button || !button->isEnabled())
            return;
        pressed = true;
        button->click();
        if (qgetenv("REPORT_DRIVE") == "cancel")
            button->click();
    });
    timer->start(100);
}
Q_COREAPP_STARTUP_FUNCTION(drive)

} // namespace

int main(int argc, char **argv)
{
    return runUpgrade(argc, argv);
}
