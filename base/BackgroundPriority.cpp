#include "base/BackgroundPriority.h"

#include <QtGlobal>

#ifdef Q_OS_LINUX
#include <sys/resource.h>
#include <unistd.h>
#endif

void LowerThisThreadsPriority()
{
#ifdef Q_OS_LINUX
    // Linux keeps a nice value per thread; QThread's priorities do nothing
    // under the normal scheduling policy, and its idle one could starve.
    setpriority(PRIO_PROCESS, id_t(gettid()), 10);
#endif
}
