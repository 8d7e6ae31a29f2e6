#include "accesscode.h"

qint64 accessCode(qint64 challenge, qint64 multiplier, qint64 modulus)
{
    // The settings keep both constants within 1e9 and the challenge has four digits, so the
    // product stays far inside 64 bits.
    return (challenge * multiplier) % modulus;
}
