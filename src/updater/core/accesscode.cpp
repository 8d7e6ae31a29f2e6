#include "accesscode.h"

qint64 accessCode(qint64 challenge, qint64 multiplier, qint64 modulus)
{
    // The settings keep both constants within 1e9 and the challenge has four digits, so the
    // product stays far inside 64 bits.
    return (challenge * multiplier) % modulus;
}

int challengeFor(quint32 random)
{
    int challenge = int(random % 10000);
    if (challenge < 1000)
        challenge += 1000;
    return challenge;
}

qint64 accessPauseMs(int wrongInARow)
{
    if (wrongInARow <= 0)
        return 0;
    // 2^9 s is already past the most: no need to shift further.
    return qMin<qint64>(accessPauseMaxMs, (qint64(1) << qMin(wrongInARow, 9)) * 1000);
}
