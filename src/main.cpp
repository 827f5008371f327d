/*
 * Program entry: runs app_main and returns zero if it ever comes back.
 */
#include "src/startup.h"

int main() {
    verdalune::app_main();
    return 0;
}
