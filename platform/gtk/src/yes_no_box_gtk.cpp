#include <gtk/gtk.h>

#include "lumanor/platform/yes_no_box.h"

namespace lumanor::platform {
namespace {

// GTK can be started once per process; a failed start (no display) stays failed, and every
// later question is then answered No without another attempt.
bool toolkit_ready() {
  static const bool ready = [] {
    // GTK would otherwise switch the whole process to the user's locale, and with it how the
    // C library formats and parses numbers in everything the program writes afterwards.
    gtk_disable_setlocale();
    return gtk_init_check(nullptr, nullptr) == TRUE;
  }();
  return ready;
}

// Lets GTK finish unmapping the destroyed box so it leaves the screen before the command
// goes on (the next question, or a long network wait).
void flush_pending_events() {
  while (gtk_events_pending() == TRUE) gtk_main_iteration_do(FALSE);
}

}  // namespace

bool ask_yes_no(const YesNoQuestion& question) {
  if (!toolkit_ready()) return false;

  const auto type = question.icon == YesNoIcon::warning ? GTK_MESSAGE_WARNING : GTK_MESSAGE_INFO;
  // "%s" keeps the body literal: a body is never a format string or markup.
  GtkWidget* box = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, type, GTK_BUTTONS_YES_NO, "%s",
                                          question.body.c_str());
  if (box == nullptr) return false;
  gtk_window_set_title(GTK_WINDOW(box), question.title.c_str());
  gtk_dialog_set_default_response(GTK_DIALOG(box), GTK_RESPONSE_YES);
  // The default alone is not enough: Return goes to the focused button, so Yes takes the focus.
  if (GtkWidget* yes = gtk_dialog_get_widget_for_response(GTK_DIALOG(box), GTK_RESPONSE_YES)) {
    gtk_widget_grab_focus(yes);
  }
  gtk_window_set_position(GTK_WINDOW(box), GTK_WIN_POS_CENTER);
  gtk_window_set_keep_above(GTK_WINDOW(box), TRUE);

  const gint response = gtk_dialog_run(GTK_DIALOG(box));
  gtk_widget_destroy(box);
  flush_pending_events();
  return response == GTK_RESPONSE_YES;
}

}  // namespace lumanor::platform
