// The calculation (being written).
#include "orbiRGNeditorPRO/RgnCalcPRO.h"
