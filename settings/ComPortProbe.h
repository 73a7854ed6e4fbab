#pragma once

#include <QList>

#include <cstdint>

class ComPortMap;

// Probes COM1 to COM16 through `map` and returns ComPortMask: bit n - 1 is set when COMn could be opened and is a
// terminal, bits 16 to 31 hold the highest such n (0 when none). A port that is absent, busy or not a terminal is
// left out; nothing is reported.
uint32_t ProbeComPorts(const ComPortMap& map);

// The port numbers ComPortMask offers, ascending: n for each set bit n - 1, up to the number in its high half.
QList<int> ComPortNumbers(uint32_t ComPortMask);
