#pragma once

#include <QtGlobal>

// The technician's access code for a challenge: (challenge * multiplier) % modulus, with the
// constants of the installation settings (access/multiplier, access/modulus). Support staff
// compute the same with scripts/access-code, so the two must never differ.
qint64 accessCode(qint64 challenge, qint64 multiplier, qint64 modulus);

// The four-digit challenge (1000 to 9999) for a value of the random source: the value modulo
// 10000, raised by 1000 when below 1000.
int challengeFor(quint32 random);

// How long the next challenge waits after `wrongInARow` wrong codes in a row: nothing before
// the first, then 2, 4, 8 ... seconds, never more than accessPauseMaxMs.
constexpr qint64 accessPauseMaxMs = 5 * 60 * 1000;
qint64 accessPauseMs(int wrongInARow);
