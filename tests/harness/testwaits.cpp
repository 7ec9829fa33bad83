/*
 * Scales the tests' wait bounds and the product time-out scale by the build's compile-time wait
 * factor.
 */
#include "testwaits.h"

#include <limits>

namespace TestWaits {

int factor()
{
    return ORV_TEST_WAIT_FACTOR;
}

int ms(int plainBuildMs)
{
    if (plainBuildMs <= 0)
        return plainBuildMs; // no wait, or no bound
    // Multiplied in 64 bits, then clamped: 1,000,000,000 ms times 3 exceeds int, so it gives
    // INT_MAX.
    const long long scaled = static_cast<long long>(plainBuildMs) * factor();
    return scaled > std::numeric_limits<int>::max() ? std::numeric_limits<int>::max()
                                                    : static_cast<int>(scaled);
}

QByteArray timeoutScale(double plainBuildScale)
{
    const double scale = plainBuildScale * factor();
    // Capped at 1: with factor 3, 0.1 gives 0.3, while 0.5 gives 1.
    return QByteArray::number(scale < 1.0 ? scale : 1.0);
}

} // namespace TestWaits
