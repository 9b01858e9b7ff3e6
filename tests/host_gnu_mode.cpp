// Compiled in GNU mode (gnu++17), as hosts compile by default: the headers
// must build there too, `typeof` included.
#include "vda/vda.h"

int main() { return utMath::pow(2.0, 3) == 8.0 ? 0 : 1; }
