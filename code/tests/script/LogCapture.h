// The log capture of the script tests: the one shared by all test programs.
#pragma once
#include "../support/LogCapture.h"
