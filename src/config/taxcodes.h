#pragma once

#include <QString>

// Check characters of Italian tax codes. They only look at the text: no store is read.

// A natural person's fiscal code (codice fiscale): 16 characters, letters in either case or
// digits, the last one the check letter of the first fifteen.
bool isValidFiscalCode(const QString &code);

// A VAT number (partita IVA): 11 decimal digits, the last one the check digit of the first ten.
bool isValidVatNumber(const QString &number);
