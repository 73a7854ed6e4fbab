#pragma once

#include "settings/ComPortMap.h"

// A port map without devices: a window under test never touches the
// machine's real serial ports (the first one is often its console).
inline ComPortMap NoSerialPorts()
{
    return ComPortMap(QStringList());
}
