/*
 * Shows a native GTK save dialog without blocking and passes the outcome to a callback. The
 * callback is moved to the heap and travels as the signal's data. The response handler takes it
 * back, reads the file name, drops the dialog and only then calls it, so it is freed after one
 * answer.
 */
#include "platform/gtk/save_dialog.h"

#include <memory>

namespace velmo::platform::gtk {
namespace {

void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
    const std::unique_ptr<SaveDialogAnswer> answer(static_cast<SaveDialogAnswer*>(data));
    // Stays empty on cancel, and also when an accepted dialog has no local file name, so the
    // caller sees both as no choice.
    std::optional<std::filesystem::path> chosen;
    if (response == GTK_RESPONSE_ACCEPT) {
        if (gchar* file = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
            file != nullptr) {
            chosen = file;
            g_free(file);
        }
    }
    g_object_unref(dialog);  // the reference gtk_file_chooser_native_new() gave us
    (*answer)(std::move(chosen));
}

}  // namespace

void show_save_dialog(GtkWindow* parent, const SaveDialogSpec& spec, SaveDialogAnswer answer) {
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
        spec.title.c_str(), parent, GTK_FILE_CHOOSER_ACTION_SAVE, "保存", "取消");
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    gtk_file_chooser_set_current_name(chooser, spec.suggested_name.c_str());
    for (const auto& filter : spec.filters) {
        GtkFileFilter* file_filter = gtk_file_filter_new();  // floating: the chooser sinks it
        gtk_file_filter_set_name(file_filter, filter.name.c_str());
        for (const auto& pattern : filter.patterns) {
            gtk_file_filter_add_pattern(file_filter, pattern.c_str());
        }
        gtk_file_chooser_add_filter(chooser, file_filter);
    }
    // Without a parent there is no window to block, so the dialog is shown non-modal.
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), parent != nullptr ? TRUE : FALSE);
    g_signal_connect(dialog, "response", G_CALLBACK(on_response),
                     new SaveDialogAnswer(std::move(answer)));
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

}  // namespace velmo::platform::gtk
