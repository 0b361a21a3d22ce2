/*
 * Hands control to velmo::run and returns its result as exit code.
 */
#include "app/run.h"

int main() {
    return velmo::run();
}
