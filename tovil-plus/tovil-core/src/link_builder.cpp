#include "tovil_core/link_builder.h"
