#pragma once

#include "office/OfficeFunctions.h"

#include <QString>

// The office module's functions, loaded on the first call. When the module is
// missing or not ours, returns nullptr and sets `errorText` to a German text
// naming the cause; later calls try again.
const OfficeFunctions* OfficeLibrary(QString* errorText);
