#pragma once

// Why a transfer failed. The texts for the operator are the caller's; FileDownload::errorString()
// holds the details for the debug channel. Apart from FileDownload, so that what decides on a
// failure needs no network.
enum class TransferFailure
{
    None,
    Cancelled,      // abort(), or superseded by a new start()
    BadUrl,         // not an http URL with a host
    LocalFile,      // the file could not be created
    CannotConnect,  // host lookup or connection failed
    HttpStatus,     // the server answered with a status of 400 or above
    ConnectionLost, // the transfer broke off: connection closed early, protocol error
    Incomplete,     // the body ended short of the length the server announced
    TooSlow,        // under the lowest rate, or silent, for the stall timeout
    TimedOut,       // longer than the time bound of the request (or of what it is part of)
    TooLarge,       // the body is larger than the limit
    DiskFull,       // the file could not be written: no space left on its file system
    WriteError,     // the file could not be written otherwise (a size limit, an I/O error)
    RangeRefused,   // a resumed body: 416, or a range or validator other than the one asked
};
