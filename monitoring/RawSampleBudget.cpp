#include "RawSampleBudget.h"

#include <algorithm>
#include <mutex>

namespace {

constexpr size_t BudgetSamples = RawSampleBudget::Samples;
static_assert(RawSampleBudget::bytesFor(BudgetSamples) <= RawSampleBudget::TotalBytes);
static_assert(RawSampleBudget::bytesFor(RawSampleBudget::SlotSamples)
              <= RawSampleBudget::TotalBytes / RawSampleBudget::SlotsSharing);

std::mutex budgetMutex;
size_t claimedTotal = 0;

} // namespace

size_t RawSampleBudget::claim(size_t wanted)
{
    const std::lock_guard lock(budgetMutex);
    const size_t left = BudgetSamples > claimedTotal ? BudgetSamples - claimedTotal : 0;
    const size_t granted = std::max<size_t>(1, std::min({wanted, SlotSamples, left}));
    claimedTotal += granted;
    return granted;
}

void RawSampleBudget::release(size_t granted)
{
    const std::lock_guard lock(budgetMutex);
    claimedTotal -= std::min(granted, claimedTotal);
}

size_t RawSampleBudget::claimedSamples()
{
    const std::lock_guard lock(budgetMutex);
    return claimedTotal;
}
