#include "failurereasons.h"

#include <QCoreApplication>

QString FailureReasons::download(TransferFailure failure, int httpStatus)
{
    switch (failure) {
    case TransferFailure::Cancelled:
        return QStringLiteral("Download annullato dall'utente.");
    case TransferFailure::BadUrl:
        return QStringLiteral("L'indirizzo del pacchetto indicato dal server non e' valido.");
    case TransferFailure::LocalFile:
        return QStringLiteral("Impossibile creare il file del pacchetto sul disco.");
    case TransferFailure::CannotConnect:
        return QStringLiteral("Impossibile collegarsi al server degli aggiornamenti.");
    case TransferFailure::HttpStatus:
        return QStringLiteral("Il server ha risposto con lo stato %1.").arg(httpStatus);
    case TransferFailure::ConnectionLost:
    case TransferFailure::RangeRefused:
        return QStringLiteral("Il collegamento con il server si e' interrotto.");
    case TransferFailure::Incomplete:
        return QStringLiteral("Il pacchetto e' arrivato incompleto.");
    case TransferFailure::TooSlow:
        return QStringLiteral("Il collegamento con il server e' troppo lento.");
    case TransferFailure::TimedOut:
        return QCoreApplication::translate("FailureReasons",
                                           "Il server degli aggiornamenti e' troppo lento.");
    case TransferFailure::TooLarge:
        return QStringLiteral("Il pacchetto supera la dimensione massima ammessa.");
    case TransferFailure::DiskFull:
        return QStringLiteral("Spazio su disco esaurito.");
    case TransferFailure::WriteError:
        return QStringLiteral("Impossibile scrivere il pacchetto sul disco.");
    case TransferFailure::None:
        break;
    }
    return QString();
}

QString FailureReasons::checkStatus(TransferFailure failure)
{
    switch (failure) {
    case TransferFailure::TooLarge:
        return QCoreApplication::translate(
            "FailureReasons",
            "Risposta del server troppo grande - verifica degli aggiornamenti fallita.");
    case TransferFailure::TooSlow:
    case TransferFailure::TimedOut:
        return QCoreApplication::translate(
            "FailureReasons",
            "Server degli aggiornamenti troppo lento - verifica degli aggiornamenti fallita.");
    default:
        break;
    }
    return QStringLiteral("Errore di connessione - verifica degli aggiornamenti fallita.");
}

QString FailureReasons::signatureRefused()
{
    return QStringLiteral("La firma del pacchetto non e' valida.");
}

QString FailureReasons::packageRefused(const PackageCheck &check)
{
    switch (check.refusal) {
    case PackageRefusal::Unreadable:
        return QStringLiteral("Il pacchetto scaricato non e' leggibile.");
    case PackageRefusal::NotPickedVersion:
        return QStringLiteral("Il pacchetto scaricato non e' la versione scelta (contiene la "
                              "versione %1).")
            .arg(check.packageVersion);
    case PackageRefusal::OlderThanInstalled:
        return QStringLiteral("Il pacchetto scaricato e' piu' vecchio della versione "
                              "installata.");
    case PackageRefusal::None:
        break;
    }
    return QString();
}

QString FailureReasons::installer(bool crashed, int exitCode)
{
    if (crashed)
        return QStringLiteral("Il processo d'installazione e' stato interrotto.");
    return QStringLiteral("Il processo d'installazione e' terminato con lo stato %1.")
        .arg(exitCode);
}
