// Placeholder until the output layer lands.
#include "record.h"
