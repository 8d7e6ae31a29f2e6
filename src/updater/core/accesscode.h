#pragma once

#include <QtGlobal>

// The technician's access code for a challenge: (challenge * multiplier) % modulus, with the
// constants of the installation settings (access/multiplier, access/modulus). Support staff
// compute the same with scripts/access-code, so the two must never differ.
qint64 accessCode(qint64 challenge, qint64 multiplier, qint64 modulus);
