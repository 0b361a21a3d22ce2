// Test-only host: the same application, drivable by WebKitWebDriver when started with
// --automation (the driver passes it). Built only with -DVELMO_AUTOMATION_HOST=ON and never
// shipped.
#include <string_view>

#include "app/run.h"

int main(int argc, char** argv) {
    bool automation = false;
    for (int i = 1; i < argc; ++i) {
        automation = automation || std::string_view(argv[i]) == "--automation";
    }
    return velmo::run({.automation = automation});
}
