#include "tovil_core/hou_nm_parser.h"
