#include "FirmwareVerification.h"

#include <algorithm>
#include <cmath>

std::optional<float> firmwareVerificationProgress(bool verified, int timeoutBootTime, int remainingTime)
{
    if (verified)
        return 1.0f;
    if (timeoutBootTime <= 0 || remainingTime <= 0)
        return std::nullopt;
    const double passed = (double(timeoutBootTime) - double(remainingTime)) / double(timeoutBootTime);
    return std::clamp(float(passed), 0.0f, std::nextafter(1.0f, 0.0f));
}
