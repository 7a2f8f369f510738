#include "tovil_core/poskey_builder.h"
