#include "dbconnect.h"

#include "common/installsettings.h"
#include "inifile.h"
#include "setup/connectdialog.h"

#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QSaveFile>
#include <QSqlDatabase>
#include <QSqlError>

#include <cstdio>
#include <memory>

namespace {

DbParams readIni(const QString &path, const QString &key)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return DbParams();
    // The echo never shows the password, not even scrambled.
    const DbParams params = parseIni(file, key, [](int number, const QByteArray &line) {
        std::printf("%3d: %s\n", number, maskedForEcho(line).constData());
    });
    std::fflush(stdout);
    return params;
}

// A new file replaces the old one in one step, so a failed write never leaves a cut ini.
// QSaveFile alone is not enough: when the buffered data fails to reach the disk only part-way
// (a full disk, a size limit), its commit() still puts the cut file in place. The flush is
// checked first, and a write that did not go through whole is discarded.
void writeIni(const QString &path, const DbParams &params, const QString &key)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return;
    const QByteArray content = canonicalIni(params, key);
    if (file.write(content) != content.size() || !file.flush()) {
        file.cancelWriting();
        return;
    }
    file.commit();
}

int findBeginning(const QComboBox *box, const QString &text)
{
    for (int i = 0; i < box->count(); ++i) {
        if (box->itemText(i).startsWith(text, Qt::CaseInsensitive))
            return i;
    }
    return -1;
}

QString defaultConnection()
{
    return QLatin1String(QSqlDatabase::defaultConnection);
}

// A server that accepts the connection and then stays silent would otherwise hold the start
// for as long as the network keeps the connection: the bounds make it a failure like any
// other. Only the MySQL drivers know these options.
void setTimeouts(QSqlDatabase &db, const QString &driver)
{
    if (driver != QLatin1String("QMYSQL") && driver != QLatin1String("QMARIADB"))
        return;
    const InstallSettings &settings = InstallSettings::instance();
    db.setConnectOptions(QStringLiteral("MYSQL_OPT_CONNECT_TIMEOUT=%1;MYSQL_OPT_READ_TIMEOUT=%2;"
                                        "MYSQL_OPT_WRITE_TIMEOUT=%3")
                             .arg(settings.dbConnectTimeoutSeconds())
                             .arg(settings.dbReadTimeoutSeconds())
                             .arg(settings.dbWriteTimeoutSeconds()));
}

// The driver's own words on why the connection failed; they name the host and the user, never
// the password.
QString failureReason(const QSqlDatabase &db)
{
    const QSqlError error = db.lastError();
    QString reason = error.text().trimmed();
    if (reason.isEmpty())
        reason =
            db.isValid() ? QStringLiteral("unknown error") : QStringLiteral("driver not loaded");
    return reason;
}

} // namespace

bool connectDatabase(const QString &iniFileName)
{
    const QString key = InstallSettings::instance().scrambleKey();
    DbParams params = readIni(iniFileName, key);

    for (;;) {
        bool opened = false;
        QString reason;
        {
            const QString driver = qtDriverName(params.driver);
            QSqlDatabase db = QSqlDatabase::addDatabase(driver);
            setTimeouts(db, driver);
            db.setDatabaseName(params.database);
            db.setUserName(params.user);
            db.setPassword(params.password);
            db.setHostName(params.host);
            opened = db.open();
            if (!opened)
                reason = failureReason(db);
        }
        if (opened) {
            qDebug("DB successfully opened");
            writeIni(iniFileName, params, key);
            return true;
        }
        qWarning("DB open failed (driver %s, host %s, database %s, user %s): %s",
                 qPrintable(params.driver), qPrintable(params.host), qPrintable(params.database),
                 qPrintable(params.user), qPrintable(reason));

        auto dialog = std::make_unique<ConnectDialog>(nullptr, "Connect", true);
        QComboBox *drivers = dialog->comboDriver;
        drivers->insertItems(drivers->count(), QSqlDatabase::drivers());
        // Ini files name the MySQL driver by its old name, which Qt 6 lists under its new
        // one: without the second search the first driver of the list would be taken.
        for (const QString &name : {params.driver, qtDriverName(params.driver)}) {
            const int found = findBeginning(drivers, name);
            if (found >= 0) {
                drivers->setCurrentIndex(found);
                break;
            }
        }
        dialog->editDatabase->setText(params.database);
        dialog->editHostname->setText(params.host);
        dialog->editUsername->setText(params.user);
        dialog->editPassword->setText(params.password);
        dialog->showFailure(reason);

        if (dialog->exec() != QDialog::Accepted)
            return false;
        QSqlDatabase::removeDatabase(defaultConnection());
        params.driver = dialog->comboDriver->currentText();
        params.database = dialog->editDatabase->text();
        params.user = dialog->editUsername->text();
        params.password = dialog->editPassword->text();
        params.host = dialog->editHostname->text();
    }
}
