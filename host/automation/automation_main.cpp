// Test-only host: the same application, drivable by WebKitWebDriver. Built only with
// -DVELMO_AUTOMATION_HOST=ON and never shipped.
#include "app/run.h"

int main() { return velmo::run(); }
