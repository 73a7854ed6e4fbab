/*
 * Turns the loading thread's counts into per mille for the window.
 */
#include "base/LoadProgress.h"

#include <algorithm>

int LoadProgress::Permille() const
{
    // Read once, so the check and the division see the same total.
    const qint64 total = total_;
    return total > 0 ? int(std::min<qint64>(done_, total) * 1000 / total) : -1;
}
