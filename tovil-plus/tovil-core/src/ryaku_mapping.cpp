#include "tovil_core/ryaku_mapping.h"
