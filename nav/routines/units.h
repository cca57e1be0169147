// The conversions between degrees and radians moved to the library's edge
// layer (edge.h), with the other rules of the front ends; this header is kept
// for code that includes it by its old name.
#ifndef GEONAV_UNITS_H
#define GEONAV_UNITS_H

#include "edge.h"

#endif
