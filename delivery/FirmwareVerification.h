#pragma once

#include <optional>

// How far a board's check of its newly installed firmware has come, by one of its
// firmware reports (verified flag, boot time-out and remaining time in ms): 1 once the
// board reports the firmware verified. Until then the share of the boot time-out that
// has passed, kept short of 1 (only the verified flag ends the check), when the report
// gives both times; a report without them says nothing about the check: no figure.
// The menu bar's status and the binary list's firmware prompt show this same figure.
std::optional<float> firmwareVerificationProgress(bool verified, int timeoutBootTime, int remainingTime);
