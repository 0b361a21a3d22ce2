// Test-only host: the same application, drivable by WebKitWebDriver when started with
// --automation (the driver passes it). Built only with -DVELMO_AUTOMATION_HOST=ON and never
// shipped. --withhold-bridge starts it without the main window's bridge, so the interface cannot
// report readiness and the fail-open path runs.
#include <string_view>

#include "app/run.h"
#include "automation/test_commands.h"

int main(int argc, char** argv) {
    velmo::RunOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        options.automation = options.automation || argument == "--automation";
        options.withhold_bridge = options.withhold_bridge || argument == "--withhold-bridge";
    }
    // Tests see what the URL opener would open on standard error; no browser is started.
    options.url_opener = velmo::automation::record_opened_url;
    options.add_test_commands = velmo::automation::register_test_commands;
    // Tests choose where downloads go, and may refuse the renames that place them.
    options.save_dialog = velmo::automation::show_scripted_save_dialog;
    options.rename_fault = velmo::automation::refused_rename;
    return velmo::run(options);
}
