// The two process-wide blocks of navigation state. Static storage, so both
// hold zeros until SETCONS and LMODEL write them.
#include "geonav.h"

namespace geonav {

InstComm INSTCOMM;
ElComm ELCOMM;

} // namespace geonav
