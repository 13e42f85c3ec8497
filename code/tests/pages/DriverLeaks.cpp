// The driver libraries' own leaks are not reported for this program.
#include "../support/DriverLeakSuppressions.h"
