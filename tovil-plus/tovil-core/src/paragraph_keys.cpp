#include "tovil_core/paragraph_keys.h"
