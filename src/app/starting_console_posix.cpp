#include "app/starting_console.h"

namespace qvs {

void UseStartingConsole() {}

}  // namespace qvs
