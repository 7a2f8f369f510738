#include "tovil_core/ryaku_parser.h"
