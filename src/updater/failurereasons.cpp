/*
 * Turns the outcome of a download, an update check, a package check or an installer run into
 * translated text. Each function picks its sentence from the values passed in and keeps no state,
 * so the order of calls does not matter. The two functions that take a DownloadResult build on the
 * others: its refused flag decides whether the verdict or the transfer failure supplies the
 * reason. An outcome that carries no failure yields an empty string from download() and
 * packageRefused(), which callers can take as nothing to add.
 */
#include "failurereasons.h"

#include "fetch/packagedownload.h"

#include <QCoreApplication>

// httpStatus is read for HttpStatus alone, where 404 gives "Il server ha risposto con lo stato
// 404."; with the other failures its value has no effect.
QString FailureReasons::download(TransferFailure failure, int httpStatus)
{
    // There is no default label, so a compiler that warns about unhandled enumerators can point
    // out a new TransferFailure here. Without a case of its own, such a value would fall through
    // to the empty string.
    switch (failure) {
    case TransferFailure::Cancelled:
        return QCoreApplication::translate("TorvexUpgrade", "Download annullato dall'utente.");
    case TransferFailure::BadUrl:
        return QCoreApplication::translate(
            "TorvexUpgrade", "L'indirizzo del pacchetto indicato dal server non e' valido.");
    case TransferFailure::LocalFile:
        return QCoreApplication::translate("TorvexUpgrade",
                                           "Impossibile creare il file del pacchetto sul disco.");
    case TransferFailure::CannotConnect:
        return QCoreApplication::translate("TorvexUpgrade",
                                           "Impossibile collegarsi al server degli aggiornamenti.");
    case TransferFailure::HttpStatus:
        return QCoreApplication::translate("TorvexUpgrade",
                                           "Il server ha risposto con lo stato %1.")
            .arg(httpStatus);
    // Both mean to the reader that the transfer could not go on, so they share one sentence.
    case TransferFailure::ConnectionLost:
    case TransferFailure::RangeRefused:
        return QCoreApplication::translate("TorvexUpgrade",
                                           "Il collegamento con il server si e' interrotto.");
    case TransferFailure::Incomplete:
        return QCoreApplication::translate("TorvexUpgrade", "Il pacchetto e' arrivato incompleto.");
    case TransferFailure::TooSlow:
        return QCoreApplication::translate("TorvexUpgrade",
                                           "Il collegamento con il server e' troppo lento.");
    case TransferFailure::TimedOut:
        return QCoreApplication::translate("TorvexUpgrade",
                                           "Il server degli aggiornamenti e' troppo lento.");
    case TransferFailure::TooLarge:
        return QCoreApplication::translate("TorvexUpgrade",
                                           "Il pacchetto supera la dimensione massima ammessa.");
    case TransferFailure::DiskFull:
        return QCoreApplication::translate("TorvexUpgrade", "Spazio su disco esaurito.");
    case TransferFailure::WriteError:
        return QCoreApplication::translate("TorvexUpgrade",
                                           "Impossibile scrivere il pacchetto sul disco.");
    // No failure, so no reason: the switch is left and the empty string returned.
    case TransferFailure::None:
        break;
    }
    return QString();
}

// Only size and slowness get a sentence of their own. Whatever else comes in, Cancelled and None
// included, reads as a connection error, so call this only for a request that did fail.
QString FailureReasons::checkStatus(TransferFailure failure)
{
    switch (failure) {
    case TransferFailure::TooLarge:
        return QCoreApplication::translate(
            "TorvexUpgrade",
            "Risposta del server troppo grande - verifica degli aggiornamenti fallita.");
    case TransferFailure::TooSlow:
    case TransferFailure::TimedOut:
        return QCoreApplication::translate(
            "TorvexUpgrade",
            "Server degli aggiornamenti troppo lento - verifica degli aggiornamenti fallita.");
    // Unlike in download(), a new TransferFailure lands here without a compiler warning and is
    // reported as a connection error.
    default:
        break;
    }
    return QCoreApplication::translate(
        "TorvexUpgrade", "Errore di connessione - verifica degli aggiornamenti fallita.");
}

QString FailureReasons::checkNotVerified()
{
    return QCoreApplication::translate(
        "TorvexUpgrade",
        "Elenco degli aggiornamenti non verificato - verifica degli aggiornamenti fallita.");
}

// The result is empty when the signature was not refused and the check holds PackageRefusal::None.
QString FailureReasons::packageRefused(const PackageVerdict &verdict)
{
    // The signature comes first: once it is refused, the outcome of the version check is not
    // looked at, whatever it holds.
    if (verdict.signatureRefused)
        return QCoreApplication::translate("TorvexUpgrade",
                                           "La firma del pacchetto non e' valida.");
    const PackageCheck &check = verdict.check;
    switch (check.refusal) {
    case PackageRefusal::Unreadable:
        return QCoreApplication::translate("TorvexUpgrade",
                                           "Il pacchetto scaricato non e' leggibile.");
    // The one refusal that names a version: packageVersion is what the check found in the package,
    // not what was picked in the list.
    case PackageRefusal::NotPickedVersion:
        return QCoreApplication::translate(
                   "TorvexUpgrade", "Il pacchetto scaricato non e' la versione scelta (contiene la "
                                    "versione %1).")
            .arg(check.packageVersion);
    case PackageRefusal::OlderThanInstalled:
        return QCoreApplication::translate("TorvexUpgrade",
                                           "Il pacchetto scaricato e' piu' vecchio della versione "
                                           "installata.");
    case PackageRefusal::InstalledUnknown:
        return QCoreApplication::translate("TorvexUpgrade",
                                           "Non e' possibile verificare la versione installata.");
    case PackageRefusal::None:
        break;
    }
    return QString();
}

// A crash hides exitCode, since the number then says nothing about how the installer ended;
// otherwise the code goes into the text as it is.
QString FailureReasons::installer(bool crashed, int exitCode)
{
    if (crashed)
        return QCoreApplication::translate("TorvexUpgrade",
                                           "Il processo d'installazione e' stato interrotto.");
    return QCoreApplication::translate("TorvexUpgrade",
                                       "Il processo d'installazione e' terminato con lo stato %1.")
        .arg(exitCode);
}

// The refused flag decides which half of the result counts: the verdict when set, failure and
// httpStatus when not. The half that does not count is not read.
QString FailureReasons::downloadBoxReason(const DownloadResult &result)
{
    return result.refused ? packageRefused(result.verdict)
                          : download(result.failure, result.httpStatus);
}

// The cases run from the most specific to the most general, and the first match wins. A failed
// transfer of 3.13-1 with HTTP status 404 passes the first three tests and gives "Download della
// versione 3.13-1 fallito. Il server ha risposto con lo stato 404."
QString FailureReasons::downloadStatus(const DownloadResult &result, const QString &version)
{
    // Has to stand before the general refusal below, which would also match and word it as a
    // refused package followed by the signature sentence.
    if (result.refused && result.verdict.signatureRefused)
        return QCoreApplication::translate("TorvexUpgrade",
                                           "Versione %1: firma del pacchetto rifiutata.")
            .arg(version);
    // Both texts go into one arg() call, which fills %1 and %2 in a single pass. Chained calls
    // would search the inserted version for placeholders as well.
    if (result.refused)
        return QCoreApplication::translate("TorvexUpgrade", "Versione %1: pacchetto rifiutato. %2")
            .arg(version, packageRefused(result.verdict));
    // Without this case a cancelled download would be reported as "fallito", with the cancellation
    // as its reason.
    if (result.failure == TransferFailure::Cancelled)
        return QCoreApplication::translate("TorvexUpgrade",
                                           "Download della versione %1 annullato dall'operatore.")
            .arg(version);
    return QCoreApplication::translate("TorvexUpgrade", "Download della versione %1 fallito. %2")
        .arg(version, download(result.failure, result.httpStatus));
}
